/*
 * Checks the name collectors and the two callee helpers against tables of small Python sources.
 * For the collectors, `collect` parses nothing itself: it takes a parsed `Tree`, runs a new
 * collector over each top-level statement and hands the gathered views to `joined`, whose single
 * string makes a row sensitive to visit order and duplicates as well as to membership. The tables
 * for `root_name` and `callee_name` instead pass the expression of the first statement straight to
 * the function. The names are views into the tree, so each `Tree` has to outlive the comparison
 * made from it.
 */
#include "primitives/walk/name_collectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/walk/test_tree.h"
#include "syntax/visitor_queries.h"

namespace velin::primitives::walk {
namespace {

using namespace syntax;
using testing::Tree;

// Puts the separator in front of a name only once something has been written, so {"a", "b"} gives
// "a, b" and an empty list gives "", which is how a row says that nothing is collected. The result
// owns its characters and no longer depends on the tree.
std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// The three `kLoaded` values run the same collector under different flags; the others each stand
// for a collector class of their own.
enum class Collector { kLoaded, kLoadedNoAnnotations, kLoadedBodies, kWritten, kCallees, kDotted };

/// Runs the collector over every top-level statement (`DottedNames` over each expression
/// statement's expression, or a definition's parameters).
std::string collect(const Tree& tree, Collector which) {
  // Gathers across statements, since the collector below is new for each one; a source of several
  // statements therefore yields their names in statement order.
  std::vector<std::string_view> names;
  for (const Stmt* stmt : tree.module().body) {
    switch (which) {
      case Collector::kLoaded:
      case Collector::kLoadedNoAnnotations:
      case Collector::kLoadedBodies: {
        LoadedNames c;
        // At most one flag is set per run and `lambda_bodies` stays false throughout. That is why
        // the `kLoadedBodies` row ends at `z`: the nested def's body is read, but the `u` inside
        // the lambda is not.
        c.skip_annotations = which == Collector::kLoadedNoAnnotations;
        c.function_bodies = which == Collector::kLoadedBodies;
        c.visit_stmt(*stmt);
        names.insert(names.end(), c.names.begin(), c.names.end());
        break;
      }
      case Collector::kWritten: {
        WrittenNames c;
        c.visit_stmt(*stmt);
        names.insert(names.end(), c.names.begin(), c.names.end());
        break;
      }
      case Collector::kCallees: {
        CalleeRoots c;
        c.visit_stmt(*stmt);
        names.insert(names.end(), c.names.begin(), c.names.end());
        break;
      }
      case Collector::kDotted: {
        DottedNames c;
        // `DottedNames` is driven on expressions here, so a definition goes in through its
        // parameters alone and its body is not looked at. Any other statement in a `kDotted` row
        // has to be an expression statement, because it is read as one without a test.
        if (stmt->is<StmtFunctionDef>()) {
          c.walk_parameters(*stmt->as<StmtFunctionDef>().parameters);
        } else {
          c.visit_expr(*stmt->as<StmtExpr>().value);
        }
        names.insert(names.end(), c.names.begin(), c.names.end());
        break;
      }
    }
  }
  return joined(names);
}

// Every row names its collector, so one source can appear under several of them: the decorated `g`
// gives "d, v, A, R" by default and "d, v" without annotations.
TEST(NameCollectors, Table) {
  using enum Collector;
  struct Case {
    const char* source;
    Collector collector;
    const char* expected;
  };
  // Rows worth tracing before changing an order: `f(k=a, *b)` gives "f, b, a" because positional
  // arguments come before keyword values even when written later; `[a, b] as w` gives "w, a, b"
  // because a capture is recorded before its inner patterns; and `elif TYPE_CHECKING` after `if c`
  // still gives "x, a" because only the leading test decides whether the whole `if` is skipped.
  const Case cases[] = {
      // LoadedNames
      {"x = f(a, k=c)[i]\n", kLoaded, "f, a, c, i"},
      {"t[k] = v\n", kLoaded, "v, t, k"},
      {"x += y\n", kLoaded, "y"},
      {"@d\ndef g(p: A = v) -> R:\n    z\n", kLoaded, "d, v, A, R"},
      {"@d\ndef g(p: A = v) -> R:\n    z\n", kLoadedNoAnnotations, "d, v"},
      {"class C(B):\n    z\n", kLoaded, "B, z"},
      {"obj.attr: A = v\n", kLoaded, "A, v"},
      {"obj.attr: A = v\n", kLoadedNoAnnotations, "v"},
      {"lambda p=d: z\n", kLoaded, "d"},
      {"f(k=a, *b)\n", kLoaded, "f, b, a"},
      {"if a:\n    b\nelif c:\n    d\nelse:\n    e\n", kLoaded, "a, b, c, d, e"},
      {"[e for t in it if c]\n", kLoaded, "it, c, e"},
      {"f'{a:{b}}'\n", kLoaded, "a, b"},
      {"del x\n", kLoaded, ""},
      {"@d\ndef g(p=v):\n    def h(q=w):\n        z\n    y = lambda: u\n", kLoadedBodies, "d, v, w, z"},
      // WrittenNames
      {"import os.path\n", kWritten, "os"},
      {"import os.path as p\n", kWritten, "p"},
      {"from m import *\n", kWritten, "*"},
      {"from m import a, b as c\n", kWritten, "a, c"},
      {"@d\ndef g(p=v):\n    x = 1\n", kWritten, "g"},
      {"class C(B):\n    x = 1\n", kWritten, "C"},
      {"try:\n    pass\nexcept E as e:\n    y = 1\n", kWritten, "e, y"},
      {"match s:\n    case [a, b] as w:\n        pass\n", kWritten, "w, a, b"},
      {"match s:\n    case {'k': v, **r}:\n        pass\n", kWritten, "r, v"},
      {"match s:\n    case P(x, y=[*z]) if (g := 1):\n        h = 2\n", kWritten, "x, z, g, h"},
      {"[y for y in z]\n", kWritten, ""},
      {"[(w := y) for y in z]\n", kWritten, "w"},
      {"lambda: (q := 1)\n", kWritten, "q"},
      {"if TYPE_CHECKING:\n    import a\nelse:\n    b = 1\n", kWritten, ""},
      {"if typing.TYPE_CHECKING:\n    import a\n", kWritten, ""},
      {"if not TYPE_CHECKING:\n    import a\n", kWritten, "a"},
      {"if c:\n    x = 1\nelif TYPE_CHECKING:\n    import a\n", kWritten, "x, a"},
      {"x, *y = z\nfor i in r:\n    pass\nwith m as n:\n    pass\n", kWritten, "x, y, i, n"},
      {"a.b = 1\nc[d] = 2\ndel e\ntype T = int\nu: int = 1\n", kWritten, "e, T, u"},
      // CalleeRoots
      {"a.b.c()\n", kCallees, "a"},
      {"f()()\n", kCallees, "f"},
      {"f()[0]\n", kCallees, "f"},
      {"f(g(x))\n", kCallees, "f, g"},
      {"def h(p=d()):\n    inner()\n", kCallees, "d, inner"},
      {"x = lambda: k[0]\n", kCallees, "k"},
      // DottedNames
      {"a.b.c\n", kDotted, "a, a"},
      {"a\n", kDotted, ""},
      {"f(x.y).z\n", kDotted, "x"},
      {"lambda p=q.r: s.t\n", kDotted, "q"},
      {"def g(p: m.T = n.v): pass\n", kDotted, "n, m"},
  };
  for (const Case& c : cases) {
    // Adds the source to a failure message, as the shared assertion line alone would not tell
    // which row failed.
    SCOPED_TRACE(c.source);
    Tree tree(c.source);
    EXPECT_EQ(collect(tree, c.collector), c.expected);
  }
}

TEST(NameCollectors, RootName) {
  struct Case {
    const char* source;
    const char* expected;  // "" for none
  };
  const Case cases[] = {
      {"(a)\n", "a"}, {"a.b[c].d\n", "a"}, {"'s'.join\n", ""}, {"f().x\n", ""}, {"1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Tree tree(c.source);
    // No root is folded into "", which no Python identifier can be, so the table gets by with
    // plain strings.
    EXPECT_EQ(root_name(*tree.stmt().as<StmtExpr>().value).value_or(""), c.expected);
  }
}

TEST(NameCollectors, CalleeName) {
  // `CalleeName` keeps only a span over this array, so the array has to live as long as the
  // predicate built from it below.
  const std::string_view set[] = {"auto"};
  struct Case {
    const char* source;
    bool expected;
  };
  // The subscript rows mark the limit: in `auto[int]()` one subscript lies between the call and
  // the name and is accepted, while the second one in `auto[int][str]()` makes the result false.
  const Case cases[] = {
      {"auto()\n", true}, {"enum.auto()\n", true}, {"auto[int]()\n", true},
      {"auto()()\n", false}, {"auto\n", false}, {"other()\n", false}, {"auto[int][str]()\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Tree tree(c.source);
    EXPECT_EQ(callee_name(*tree.stmt().as<StmtExpr>().value, set), c.expected);
  }
  // The matching call sits inside a list on the right of an assignment, so the predicate must be
  // tried on nested expressions; the list itself is not a call and gives false.
  Tree nested("x = [enum.auto(), 2]\n");
  EXPECT_TRUE(any_over_stmt(nested.stmt(), CalleeName(set)));
}

}  // namespace
}  // namespace velin::primitives::walk
