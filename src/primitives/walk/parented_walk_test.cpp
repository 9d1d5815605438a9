/*
 * Checks which expressions the parented walk hands out, in what order and under which ancestors,
 * along with the source-order merge of call arguments. `walk_file` runs a `Recorder` over a parsed
 * source, and the recorder turns each visit into a `Seen` of text, parent tag and grandparent tag
 * that is compared with a table. Other tests build the walk directly to inspect the stack once it
 * has finished or to start from a seed other than the module. Expected tags are written as
 * numbers, so a change in the syntax kinds' numbering shows up here.
 */
#include "primitives/walk/parented_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/walk/merge.h"
#include "primitives/walk/test_tree.h"

namespace velin::primitives::walk {
namespace {

using namespace syntax;
using testing::Tree;

// Lies outside the range of `NodeTag`, which is unsigned, so it can't be mistaken for a real tag;
// the fields of `Seen` are `int` to hold it.
constexpr int kNone = -1;

/// (expression text, parent tag, grandparent tag; -1 when the stack is too short).
struct Seen {
  std::string text;
  int parent = kNone;
  int grandparent = kNone;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of `Seen`;
// a mismatch then prints in the same shape as the table rows.
void PrintTo(const Seen& s, std::ostream* os) { *os << "(" << s.text << ", " << s.parent << ", " << s.grandparent << ")"; }

// `tree` must be set before the walk starts, because each visit slices the source through it.
struct Recorder {
  const Tree* tree = nullptr;
  std::string_view decline;  // an expression text whose children are not entered
  std::vector<Seen> seen;

  bool visit_expr(const Expr& expr, std::span<const NodeRef> ancestors) {
    const size_t n = ancestors.size();
    std::string text(tree->slice(expr.range));
    // The expression is not on the stack yet, so the last entry is its parent. For `f` in `f(a)`
    // the stack is 0, 22, 43, which records parent 43 and grandparent 22.
    seen.push_back({text, n >= 1 ? ancestors[n - 1].tag : kNone, n >= 2 ? ancestors[n - 2].tag : kNone});
    // Returning false keeps the walk out of the children, yet the declined expression itself is
    // already recorded above. The match is by text, so every expression spelled like `decline` is
    // declined.
    return text != decline;
  }
};

std::vector<Seen> walk_file(const Tree& tree, std::string_view decline = {}) {
  Recorder recorder{&tree, decline, {}};
  walk_module(tree.module(), recorder);
  return recorder.seen;
}

TEST(ParentedWalk, ParentsAndOrder) {
  struct Case {
    const char* source;
    std::vector<Seen> expected;
  };
  // The tags show which nodes are pushed. In `class C(Base, metaclass=M)` both values have parent
  // 78 and grandparent 3, since the argument list lies between them and the class. The `b` of an
  // `elif` has 12 and 0 just like the `a` of its `if`, and `z` in the comprehension has 35,
  // because clauses leave no entry.
  const Case cases[] = {
      {"f(a, k=b, *c)\n",
       {{"f(a, k=b, *c)", 22, 0}, {"f", 43, 22}, {"a", 78, 43}, {"b", 78, 43}, {"*c", 78, 43}, {"c", 54, 78}}},
      {"f(k=1, *rest)\n", {{"f(k=1, *rest)", 22, 0}, {"f", 43, 22}, {"1", 78, 43}, {"*rest", 78, 43}, {"rest", 54, 78}}},
      {"class C(Base, metaclass=M): ...\n", {{"Base", 78, 3}, {"M", 78, 3}, {"...", 22, 3}}},
      {"x = [y for y in z if y]\n",
       {{"x", 7, 0}, {"[y for y in z if y]", 7, 0}, {"y", 35, 7}, {"y", 35, 7}, {"z", 35, 7}, {"y", 35, 7}}},
      {"@d(1)\ndef g(): pass\n", {{"d(1)", 2, 0}, {"d", 43, 2}, {"1", 78, 43}}},
      {"def g(a: A = v, *r: R) -> T: return a\n",
       {{"A", 2, 0}, {"v", 2, 0}, {"R", 2, 0}, {"T", 2, 0}, {"a", 4, 2}}},
      {"a if c else b\n", {{"a if c else b", 22, 0}, {"a", 32, 22}, {"c", 32, 22}, {"b", 32, 22}}},
      {"lambda p=d: body\n", {{"lambda p=d: body", 22, 0}, {"d", 31, 22}, {"body", 31, 22}}},
      {"if a:\n    pass\nelif b:\n    pass\n", {{"a", 12, 0}, {"b", 12, 0}}},
      {"match s:\n    case {K.k: v, **r} if g:\n        pass\n", {{"s", 14, 0}, {"K.k", 14, 0}, {"K", 52, 14}, {"g", 14, 0}}},
      {"match s:\n    case P.Q(x=V.w):\n        pass\n",
       {{"s", 14, 0}, {"P.Q", 14, 0}, {"P", 52, 14}, {"V.w", 14, 0}, {"V", 52, 14}}},
      {"f'{a:{b}}'\n", {{"f'{a:{b}}'", 22, 0}, {"a", 44, 22}, {"b", 44, 22}}},
      {"type A[T: B = C] = D\n", {{"A", 6, 0}, {"B", 6, 0}, {"C", 6, 0}, {"D", 6, 0}}},
      {"try:\n    pass\nexcept E as e:\n    pass\n", {{"E", 16, 0}}},
      {"{k: v, **m}\n", {{"{k: v, **m}", 22, 0}, {"k", 33, 22}, {"v", 33, 22}, {"m", 33, 22}}},
      {"import a\nglobal b\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Tree tree(c.source);
    EXPECT_EQ(walk_file(tree), c.expected);
  }
}

TEST(ParentedWalk, EmptyModuleLeavesOnlyTheSeed) {
  Tree tree("");
  Recorder recorder{&tree, {}, {}};
  ParentedWalk<Recorder> walk(NodeRef::of(tree.module()), recorder);
  walk.visit_module(tree.module());
  EXPECT_TRUE(recorder.seen.empty());
  // Fatal on failure, since the lines below read the top entry and rely on the seed being there.
  ASSERT_EQ(walk.ancestors().size(), 1u);
  EXPECT_TRUE(walk.parent().is_module());
  EXPECT_EQ(&walk.parent().module(), &tree.module());
}

// `h` and `x` are missing from the result, while `y` after them still has parent 78 and
// grandparent 43: a declined expression is not pushed, so its later siblings see an unchanged
// stack.
TEST(ParentedWalk, DecliningHidesTheSubtreeAndKeepsTheParent) {
  Tree tree("g(h(x), y)\n");
  const std::vector<Seen> expected = {
      {"g(h(x), y)", 22, 0}, {"g", 43, 22}, {"h(x)", 78, 43}, {"y", 78, 43}};
  EXPECT_EQ(walk_file(tree, "h(x)"), expected);
}

// Enters at an expression, so no statement is pushed and the seed is the sole entry above
// `list[int]`: its parent is 2 and its grandparent is absent. One level down, `list` sees the
// subscript (53) with the seed above it.
TEST(ParentedWalk, SubWalkSeededWithTheDefinition) {
  Tree tree("def g() -> list[int]: pass\n");
  const Stmt& def = tree.stmt();
  Recorder recorder{&tree, {}, {}};
  ParentedWalk<Recorder> walk(NodeRef::of(def), recorder);
  walk.visit_expr(*def.as<StmtFunctionDef>().returns);
  const std::vector<Seen> expected = {{"list[int]", 2, kNone}, {"list", 53, 2}, {"int", 53, 2}};
  EXPECT_EQ(recorder.seen, expected);
  ASSERT_EQ(walk.ancestors().size(), 1u);
  EXPECT_EQ(&walk.parent().stmt(), &def);
}

// The chain reads from the seed inwards: module 0, class 3, def 2, return 4, call 43, argument
// list 78. `x` itself is absent because the hook runs before the push. The source must hold a
// single `x` expression, as a second one would append its chain to the first.
TEST(ParentedWalk, AncestorsReachTheSeed) {
  Tree tree("class C:\n    def m(self):\n        return f(x)\n");
  struct FindX {
    std::vector<NodeTag> chain;
    bool visit_expr(const Expr& expr, std::span<const NodeRef> ancestors) {
      if (expr.is<ExprName>() && expr.as<ExprName>().id.view() == "x") {
        for (const NodeRef& ref : ancestors) chain.push_back(ref.tag);
        EXPECT_EQ(ancestors.back().arguments().args.size(), 1u);
      }
      return true;
    }
  } finder;
  walk_module(tree.module(), finder);
  EXPECT_EQ(finder.chain, (std::vector<NodeTag>{0, 3, 2, 4, 43, 78}));
}

// `*c` counts as positional and `**d` as a keyword entry whose value is `d`, so `f(a, k=b, *c,
// **d)` alternates between the two lists: p:a, k:b, p:*c, k:d.
TEST(MergeInSourceOrder, ArgumentsByStartPositionalFirst) {
  struct Case {
    const char* source;
    std::vector<std::string> expected;  // "p:" positional, "k:" keyword value
  };
  const Case cases[] = {
      {"f()\n", {}},
      {"f(a, b)\n", {"p:a", "p:b"}},
      {"f(k=1, *rest)\n", {"k:1", "p:*rest"}},
      {"f(a, k=b, *c, **d)\n", {"p:a", "k:b", "p:*c", "k:d"}},
      {"f(x=1, y=2)\n", {"k:1", "k:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Tree tree(c.source);
    const auto& call = tree.stmt().as<StmtExpr>().value->as<ExprCall>();
    std::vector<std::string> got;
    for (const auto& item : merge_in_source_order(call.arguments)) {
      // `from_second` tells which side of the item is filled. `first` points at an element of the
      // argument list that is itself a pointer, hence the double dereference.
      got.push_back(item.from_second ? "k:" + std::string(tree.slice(item.second->value->range))
                                     : "p:" + std::string(tree.slice((*item.first)->range)));
    }
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::walk
