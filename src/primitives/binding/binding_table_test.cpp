/*
 * Runs small Python sources through the parser and the binding table builder, then checks which
 * scope owns each name, where it is defined and read, and which marks its reads leave behind. The
 * large table of cases shares one loop that parses, builds, runs the case's own check and then
 * tests that scopes and bindings agree with each other. Expected positions are byte offsets
 * searched out of the source text, so a case's text and its expectations must be edited together.
 * Further tests query a finished table for module functions and binding order, and exercise the
 * site map, the small inline list and the name hash on their own.
 */
#include "primitives/binding/binding_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"
#include "source/source_context.h"

namespace velin::primitives::binding {
namespace {

using source::SourceContext;
namespace testing = source::reparse::testing;

/// The offset of the `nth` (0-based) occurrence of `needle` in `text`.
Site at(std::string_view text, std::string_view needle, int nth = 0) {
  // Matches are raw substrings, not whole names, so a short needle can hit inside a longer word.
  // In `global g`, the first `g` is the start of `global`; callers pass a longer needle such as `g
  // = 1` to reach the name they mean.
  size_t pos = text.find(needle);
  // Each search starts one past the last hit, so occurrences are counted from 0 in text order, and
  // overlapping ones would count too.
  for (int i = 0; i < nth; ++i) pos = text.find(needle, pos + 1);
  // A miss is recorded with the needle but does not stop the test, since this helper returns a
  // value.
  EXPECT_NE(pos, std::string_view::npos) << needle;
  return static_cast<Site>(pos);
}

// Looks in the one given scope only and does not climb to enclosing scopes. That is what lets a
// case tell a name bound here from a name merely visible here. A null result means this scope does
// not bind the name.
const Binding* find(const BindingTable& table, ScopeId scope, std::string_view name) {
  std::optional<BindingId> id = table.scopes[scope].find(name);
  return id.has_value() ? &table.bindings[*id] : nullptr;
}

/// The first scope (after the module) of kind `kind`.
ScopeId first_scope(const BindingTable& table, ScopeKind kind) {
  // Scope 0 is the module, which the main loop asserts before it runs any check, so the search
  // starts at 1.
  for (ScopeId i = 1; i < table.scopes.size(); ++i) {
    if (table.scopes[i].kind == kind) return i;
  }
  ADD_FAILURE() << "no such scope";
  // The failure is already recorded; returning the module's id gives the caller an index that
  // still exists.
  return 0;
}

// Copies the inline list into a vector so it can be compared with a vector literal. A null binding
// gives an empty list, so a comparison with expected sites fails instead of dereferencing null,
// and an empty result means either not bound or not read.
std::vector<Site> refs(const Binding* b) { return b == nullptr ? std::vector<Site>{} : std::vector<Site>(b->references.begin(), b->references.end()); }

TEST(BuildBindingTable, EdgeCases) {
  struct Case {
    const char* name;
    std::string text;
    // Receives the finished table and the same text that was parsed, so offsets found in the text
    // line up with the sites in the table.
    std::function<void(const BindingTable&, std::string_view)> check;
  };
  const std::vector<Case> cases = {
      {"deferred module read resolves at the end", "def f():\n    return x\nx = 1\n",
       [](const BindingTable& t, std::string_view s) {
         // The read is at offset 20 and the binding at 22: the name is not yet bound when the walk
         // meets the read, so it can only be resolved afterwards.
         EXPECT_EQ(refs(find(t, 0, "x")), std::vector<Site>{at(s, "x")});
       }},
      {"a deferred read joins the reads met after it in source order",
       "def f():\n    return x\nx = 1\nx\nx\nx\nx\nx\n",
       [](const BindingTable& t, std::string_view s) {
         // Five reads resolved when met, the first only at the end: the list is past its inline room.
         EXPECT_EQ(refs(find(t, 0, "x")), (std::vector<Site>{at(s, "x"), at(s, "x", 2), at(s, "x", 3),
                                                             at(s, "x", 4), at(s, "x", 5), at(s, "x", 6)}));
       }},
      {"a method does not see its class body's binding",
       "class C:\n    y = 1\n    def m(self):\n        return y\n",
       [](const BindingTable& t, std::string_view) {
         // The class scope does bind `y`, but lookup from inside a method skips class scopes, so
         // the read attaches to nothing here.
         EXPECT_TRUE(find(t, first_scope(t, ScopeKind::kClass), "y")->references.empty());
       }},
      {"module-level augmented assignment", "x = 0\nx += 1\n",
       [](const BindingTable& t, std::string_view s) {
         const Binding* x = find(t, 0, "x");
         // The target of `+=` is both read and written: offset 6 appears once as a reference and
         // again as the second definition.
         EXPECT_EQ(refs(x), std::vector<Site>{at(s, "x", 1)});
         EXPECT_EQ(x->definitions, (InlineVec<Site, 2>{0, at(s, "x", 1)}));
         // Kinds run parallel to definitions: entry 0 is the plain assignment at 0, entry 1 the
         // augmented one at 6.
         EXPECT_EQ(x->kinds, (InlineVec<BindingKind, 2>{BindingKind::kAssignment, BindingKind::kAugmentedAssignment}));
       }},
      {"augmented assignment in a function reads the module binding", "x = 0\ndef f():\n    x += 1\n",
       [](const BindingTable& t, std::string_view s) {
         // One site is split over two scopes: offset 19 is a read of the module's `x` and, at the
         // same time, a definition of the `x` in scope 1.
         EXPECT_EQ(refs(find(t, 0, "x")), std::vector<Site>{at(s, "x", 1)});
         EXPECT_EQ(find(t, 1, "x")->definitions, (InlineVec<Site, 2>{at(s, "x", 1)}));
       }},
      {"walrus in an if test", "if (n := f()):\n    pass\n",
       [](const BindingTable& t, std::string_view s) {
         const Binding* n = find(t, 0, "n");
         // The test of an `if` runs whether or not its body does, so a name bound there counts as
         // bound unconditionally.
         EXPECT_EQ(n->first_unconditional, at(s, "n"));
         // The walrus target also counts as a read at its own site, because the expression yields
         // the value it binds.
         EXPECT_EQ(refs(n), std::vector<Site>{at(s, "n")});
         EXPECT_EQ(n->kinds, (InlineVec<BindingKind, 2>{BindingKind::kNamedExpression}));
       }},
      {"walrus in a comprehension binds in the enclosing scope",
       "def f(xs):\n    return [y for x in xs if (y := x)]\n",
       [](const BindingTable& t, std::string_view) {
         EXPECT_NE(find(t, 1, "y"), nullptr);
         // Both halves matter: the name must be present in the function and absent from the
         // comprehension's own scope, where only `x` belongs.
         EXPECT_EQ(find(t, first_scope(t, ScopeKind::kComprehension), "y"), nullptr);
       }},
      {"a local stops hiding the module's name once its function ends",
       "x = 0\ndef f():\n    x = 1\n    return x\nx\n",
       [](const BindingTable& t, std::string_view s) {
         // Occurrences of `x` from 0 are the module assignment, the local assignment, the return
         // and the last line. Occurrence 3 must go to the module even though f's local was in
         // force just before it.
         EXPECT_EQ(refs(find(t, 0, "x")), std::vector<Site>{at(s, "x", 3)});
         EXPECT_EQ(refs(find(t, 1, "x")), std::vector<Site>{at(s, "x", 2)});
       }},
      {"a global write from a nested function binds under the enclosing function's name",
       "def f():\n"
       "    x = 1\n"
       "    def g():\n"
       "        global x\n"
       "        x = 2\n"
       "        return x\n"
       "    return x\n"
       "x\n",
       [](const BindingTable& t, std::string_view s) {
         // The module binding is made while f, which binds x too, is open: reads in f and g still
         // find f's, and the module's read finds the module's.
         EXPECT_EQ(find(t, 0, "x")->definitions, (InlineVec<Site, 2>{at(s, "x = 2")}));
         // Counting `x` from 0: f's assignment, the `global` statement, the write in g, the return
         // in g, the return in f, and the last line. Only number 5 belongs to the module; 3 and 4
         // belong to scope 1.
         EXPECT_EQ(refs(find(t, 0, "x")), std::vector<Site>{at(s, "x", 5)});
         EXPECT_EQ(refs(find(t, 1, "x")), (std::vector<Site>{at(s, "x", 3), at(s, "x", 4)}));
         EXPECT_EQ(find(t, 2, "x"), nullptr);
       }},
      {"global redirects the write", "def f():\n    global g\n    g = 1\n",
       [](const BindingTable& t, std::string_view s) {
         EXPECT_NE(find(t, 0, "g"), nullptr);
         EXPECT_EQ(find(t, 1, "g"), nullptr);
         // The write is also listed by name with its site. The needle is `g = 1` because a bare
         // `g` would first match inside `global`.
         EXPECT_EQ(t.global_writes.at("g"), std::vector<Site>{at(s, "g = 1")});
       }},
      {"nonlocal binds in the inner function",
       "def f():\n    g = 0\n    def h():\n        nonlocal g\n        g = 1\n",
       [](const BindingTable& t, std::string_view) {
         // Scopes are numbered as they are met: module 0, f 1, h 2. A `nonlocal` write is not a
         // global write, so that map stays empty.
         EXPECT_NE(find(t, 2, "g"), nullptr);
         EXPECT_TRUE(t.global_writes.empty());
       }},
      {"type alias binds nothing and reads in annotation", "type Alias = int\nint = 1\n",
       [](const BindingTable& t, std::string_view) {
         EXPECT_EQ(find(t, 0, "Alias"), nullptr);
         // The mark sits on the binding made by the later line `int = 1`, so it must survive from
         // a read met before that binding existed.
         EXPECT_TRUE(find(t, 0, "int")->in_annotation);
       }},
      {"unpacking of a name gives elements", "a, b = c\n",
       [](const BindingTable& t, std::string_view s) {
         // Unpacked values are keyed by binding id, so the name is first turned into its id
         // through the module scope.
         UnpackedValue b = t.unpacked_values.at(t.scopes[0].find("b").value());
         // `b` is element 1 of the value at offsets 7 to 8, the end being exclusive. The range
         // covers the whole right-hand side `c`, and the index says which part of it the name
         // receives.
         EXPECT_EQ(b, (UnpackedValue{UnpackState::kElement, TextRange(at(s, "c"), at(s, "c") + 1), 1}));
         EXPECT_EQ(t.unpacked_values.at(t.scopes[0].find("a").value()).index, 0u);
       }},
      {"unpacking a call is opaque", "a, b = f()\n",
       [](const BindingTable& t, std::string_view) {
         // The two names are the only bindings in this module, so their ids are 0 and 1.
         EXPECT_EQ(t.unpacked_values.at(0).state, UnpackState::kOpaque);
         EXPECT_EQ(t.unpacked_values.at(1).state, UnpackState::kOpaque);
       }},
      {"nested unpacking is opaque", "a, (b, c) = d\n",
       [](const BindingTable& t, std::string_view) {
         // `a` is not nested itself, yet it is opaque as well: one nested target makes the whole
         // assignment opaque, and all three names still get an entry.
         ASSERT_EQ(t.unpacked_values.size(), 3u);
         for (const auto& [id, value] : t.unpacked_values)
           EXPECT_EQ(value.state, UnpackState::kOpaque);
       }},
      {"annotation without value", "x: int\ny: int = 2\n",
       [](const BindingTable& t, std::string_view s) {
         // A bare annotation is recorded as an assignment although it gives no value.
         EXPECT_EQ(find(t, 0, "x")->kinds, (InlineVec<BindingKind, 2>{BindingKind::kAssignment}));
         // Assigned values are keyed by the site of the target. `x` at 0 has no entry, while `y`
         // at 7 maps to the range of `2`, offsets 16 to 17.
         EXPECT_FALSE(t.assigned_values.contains(0));
         EXPECT_EQ(t.assigned_values.at(at(s, "y")), TextRange(at(s, "2"), at(s, "2") + 1));
       }},
      {"imports", "import os.path\nfrom . import x as y\n",
       [](const BindingTable& t, std::string_view s) {
         // A dotted import binds its first part only, at that part's site.
         EXPECT_EQ(find(t, 0, "os")->definitions, (InlineVec<Site, 2>{at(s, "os")}));
         EXPECT_NE(find(t, 0, "y"), nullptr);
         // With `as`, only the alias is bound; the imported name leaves nothing behind.
         EXPECT_EQ(find(t, 0, "x"), nullptr);
       }},
      {"attribute store reads bare, attribute load records the attribute",
       "def m(self):\n    self.x = 1\n    print(self.z)\n",
       [](const BindingTable& t, std::string_view) {
         const Binding* self = find(t, 1, "self");
         // The bare mark comes from the store `self.x = 1`, and `x` is left out of the attributes.
         // The load `self.z` adds `z`.
         EXPECT_TRUE(self->bare_reference);
         EXPECT_EQ(self->attributes, std::vector<std::string_view>{"z"});
       }},
      {"attributes of one name: each once, in byte order, past the scanned length",
       [] {
         // Names of one length and first byte, read out of order and twice over.
         std::string text = "def m(s):\n";
         for (int round = 0; round < 2; ++round) {
           // Counting down gives `a9b` to `a0b`, then `a9` to `a0`. With `a` and `ab` that makes
           // 22 distinct names, each read twice and none arriving in sorted order.
           for (int i = 19; i >= 0; --i)
             text += "    s.a" + std::to_string(i % 10) + (i < 10 ? "" : "b") + "\n";
           text += "    s.a\n    s.ab\n";
         }
         return text;
       }(),
       [](const BindingTable& t, std::string_view) {
         std::vector<std::string_view> expected = {"a", "ab"};
         for (const char* a : {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"})
           expected.push_back(a);
         for (const char* a : {"a0b", "a1b", "a2b", "a3b", "a4b", "a5b", "a6b", "a7b", "a8b", "a9b"})
           expected.push_back(a);
         // Byte order puts a prefix first and digits before letters: `a`, `a0`, `a0b`, `a1`, and
         // so on to `a9b`, then `ab` last.
         std::ranges::sort(expected);
         EXPECT_EQ(find(t, 1, "s")->attributes, expected);
         EXPECT_FALSE(find(t, 1, "s")->bare_reference);
       }},
      {"attributes read before and after their name is bound: each once, in byte order",
       // `f` reads `m` before it is bound (resolved at the end of the walk), the last line after.
       "def f():\n    return m.attribute_named_at_length_x, m.b, m.attribute_named_at_length_x\n"
       "m = 1\nprint(m.b, m.ab, m.attribute_named_at_length_y, m.b)\n",
       [](const BindingTable& t, std::string_view) {
         // `b` is read both in f, before the binding, and on the last line, and the long `x` name
         // twice in f. Reads resolved late and reads resolved at once must merge into one list
         // without repeats.
         const std::vector<std::string_view> expected = {"ab", "attribute_named_at_length_x",
                                                         "attribute_named_at_length_y", "b"};
         EXPECT_EQ(find(t, 0, "m")->attributes, expected);
         EXPECT_FALSE(find(t, 0, "m")->bare_reference);
       }},
      {"module reads from other scopes ascend by site, whether resolved when met or at the end",
       "def f():\n    return [y for _ in x]\nx = y = 1\ndef g():\n    return x + y if x else y\n",
       [](const BindingTable& t, std::string_view s) {
         // f's reads are resolved at the end; g's are met test first.
         const std::vector<std::pair<Site, ScopeId>> expected = {{at(s, "y"), 2},    {at(s, "x"), 1},
                                                                 {at(s, "x", 2), 3}, {at(s, "y", 2), 3},
                                                                 {at(s, "x", 3), 3}, {at(s, "y", 3), 3}};
         // Scope 2 is the comprehension and scope 1 is f: the first iterable of a comprehension is
         // evaluated in the enclosing scope, so `x` there belongs to f while the element `y`
         // belongs to the comprehension.
         EXPECT_EQ(t.module_read_scopes, expected);
       }},
      {"module reads met in reverse source order still ascend",
       [] {
         // Nested comprehensions read their clauses' `x` outside in, after the innermost element.
         std::string comprehension = "x";
         for (int i = 0; i < 20; ++i)
           comprehension = "[" + comprehension + " for _ in x]";
         return "x = 1\n" + comprehension + "\n";
       }(),
       [](const BindingTable& t, std::string_view s) {
         // The outermost clause is read from the module itself.
         ASSERT_EQ(t.module_read_scopes.size(), 20u);
         EXPECT_TRUE(std::ranges::is_sorted(t.module_read_scopes));
         // The innermost element comes first in the source, at offset 26, after `x = 1`, its
         // newline and twenty brackets.
         EXPECT_EQ(t.module_read_scopes.front().first, at(s, "x", 1));
         // The binding's own reference list does include the read made from the module itself,
         // hence 21 here against 20 above.
         EXPECT_EQ(refs(find(t, 0, "x")).size(), 21u);
       }},
      {"first unconditional inside and outside a for", "for i in r:\n    k = 1\nk = 2\n",
       [](const BindingTable& t, std::string_view s) {
         // The loop may run zero times, so neither its target nor names bound in its body are
         // certain to be bound. `k` becomes certain only at the assignment after the loop.
         EXPECT_EQ(find(t, 0, "i")->first_unconditional, std::nullopt);
         EXPECT_EQ(find(t, 0, "k")->first_unconditional, at(s, "k = 2"));
       }},
      {"operand marks", "a = b = c = d = e = f = 0\nif a < b:\n    pass\nif c == d:\n    pass\nx = e | f\n",
       [](const BindingTable& t, std::string_view) {
         // An ordering comparison marks both of its operands; `==` and `|` mark neither.
         EXPECT_TRUE(find(t, 0, "a")->as_operand);
         EXPECT_TRUE(find(t, 0, "b")->as_operand);
         EXPECT_FALSE(find(t, 0, "c")->as_operand);
         EXPECT_FALSE(find(t, 0, "d")->as_operand);
         EXPECT_FALSE(find(t, 0, "e")->as_operand);
         EXPECT_FALSE(find(t, 0, "f")->as_operand);
       }},
      {"a scope with many names finds each of them",
       [] {
         std::string text;
         for (int i = 0; i < 40; ++i)
           text += "n" + std::to_string(i) + " = " + std::to_string(i) + "\n";
         return text + "print(n0, n17, n39)\n";
       }(),
       [](const BindingTable& t, std::string_view s) {
         // Forty names put this scope past the eight-name limit, so lookups go through its index
         // rather than a scan.
         ASSERT_EQ(t.scopes[0].bindings.size(), 40u);
         // Occurrence 0 of `n17` is its assignment and occurrence 1 its use in the `print` call.
         EXPECT_EQ(refs(find(t, 0, "n17")), std::vector<Site>{at(s, "n17", 1)});
         EXPECT_EQ(refs(find(t, 0, "n39")), std::vector<Site>{at(s, "n39", 1)});
         EXPECT_EQ(find(t, 0, "n40"), nullptr);
         for (int i = 0; i < 40; ++i)
           EXPECT_NE(find(t, 0, "n" + std::to_string(i)), nullptr) << i;
       }},
      {"match captures",
       "match v:\n    case [a, *rest] | {'k': a, **rest}:\n        pass\n    case P(x=b) as c:\n        "
       "pass\n",
       [](const BindingTable& t, std::string_view) {
         for (const char* name : {"a", "rest", "b", "c"})
           EXPECT_NE(find(t, 0, name), nullptr) << name;
         // `a` is captured in both alternatives of the pattern. The first capture counts as the
         // unconditional one, although it sits inside a `case`.
         EXPECT_EQ(find(t, 0, "a")->first_unconditional, find(t, 0, "a")->definitions.front());
       }},
      {"del, lambda, except, with",
       "del q\nh = lambda p, *r: p\ntry:\n    pass\nexcept E as err:\n    pass\nwith o as w:\n    pass\n",
       [](const BindingTable& t, std::string_view) {
         // `del` of a name that is bound nowhere in the text is still recorded.
         EXPECT_TRUE(t.deleted_names.contains("q"));
         // The lambda is the first scope after the module, and both its plain and its starred
         // parameter are bound there.
         EXPECT_NE(find(t, 1, "p"), nullptr);
         EXPECT_NE(find(t, 1, "r"), nullptr);
         EXPECT_EQ(find(t, 0, "err")->kinds, (InlineVec<BindingKind, 2>{BindingKind::kExceptHandler}));
         EXPECT_EQ(find(t, 0, "w")->first_unconditional, find(t, 0, "w")->definitions.front());
       }},
      // The builder visits these forms itself rather than through the generic walk: each read
      // keeps its site and its marks.
      {"reads under starred values, slices, attribute chains and plain statements",
       "a = b = c = d = e = f = g = h = k = m = 0\nprint(*a)\nx = [1, *b]\ny = c[d:e:f]\n"
       "g.attr.chain\nh().attr\nk.v = 1\ndef fn():\n    return m\nfn()\n1 + a\n'text'\n",
       [](const BindingTable& t, std::string_view s) {
         const Binding* a = find(t, 0, "a");
         // The `+ 1` steps over the star and the `+ 4` over `1 + `, so both sites point at the
         // name itself.
         EXPECT_EQ(refs(a), (std::vector<Site>{at(s, "*a") + 1, at(s, "1 + a") + 4}));
         // Marks are gathered over all reads of a name: `*a` is no operand, but the later `1 + a`
         // is enough to set it.
         EXPECT_TRUE(a->as_operand);
         EXPECT_TRUE(a->bare_reference);
         EXPECT_EQ(refs(find(t, 0, "b")), std::vector<Site>{at(s, "*b") + 1});
         for (const char* name : {"c", "d", "e", "f"}) {
           const Binding* read = find(t, 0, name);
           // The inner search gives the name's place within the subscript, for example 2 for `d`
           // and 4 for `e`, which is added to where the subscript starts.
           EXPECT_EQ(refs(read), std::vector<Site>{at(s, "c[d:e:f]") + at("c[d:e:f]", name)}) << name;
           EXPECT_FALSE(read->as_operand) << name;
         }
         // `g.attr.chain` reads `g` through its first attribute only.
         const Binding* g = find(t, 0, "g");
         EXPECT_EQ(refs(g), std::vector<Site>{at(s, "g.attr")});
         EXPECT_FALSE(g->bare_reference);
         EXPECT_EQ(g->attributes, std::vector<std::string_view>{"attr"});
         const Binding* h = find(t, 0, "h");
         EXPECT_EQ(refs(h), std::vector<Site>{at(s, "h()")});
         // The call reads `h` bare. The attribute is taken from the result of the call, so it is
         // not listed for `h`.
         EXPECT_TRUE(h->bare_reference);
         EXPECT_TRUE(h->attributes.empty());
         // The value of an attribute target is read bare.
         const Binding* k = find(t, 0, "k");
         EXPECT_EQ(refs(k), std::vector<Site>{at(s, "k.v")});
         EXPECT_TRUE(k->bare_reference);
         EXPECT_TRUE(k->attributes.empty());
         EXPECT_EQ(refs(find(t, 0, "m")), std::vector<Site>{at(s, "return m") + 7});
         // The leading newline is needed because `fn()` first occurs in the `def` line.
         EXPECT_EQ(refs(find(t, 0, "fn")), std::vector<Site>{at(s, "\nfn()") + 1});
         // Of all the module names read here, only `m` is read from another scope, the function
         // with id 1.
         EXPECT_EQ(t.module_read_scopes, (std::vector<std::pair<Site, ScopeId>>{{at(s, "return m") + 7, 1}}));
       }},
      {"attributes are listed once each, in byte order",
       "o = 0\no.beta\no.alpha\no.Beta\no.alpha2\no.al\no._x\no.\u00e9t\u00e9\no.beta\no.al\n",
       [](const BindingTable& t, std::string_view) {
         // Bytes are compared, not letters: upper case comes before the underscore, which comes
         // before lower case, and the accented name is last because its first UTF-8 byte lies
         // above ASCII. A prefix sorts ahead of the longer name, so `al` precedes `alpha`.
         EXPECT_EQ(
             find(t, 0, "o")->attributes,
             (std::vector<std::string_view>{"Beta", "_x", "al", "alpha", "alpha2", "beta", "\u00e9t\u00e9"}));
       }},
      // A name every few bytes outgrows the room the builder sized by the text's length: its
      // tables grow while names are met, and every name still finds its binding.
      {"names denser than the room sized for them",
       [] {
         // The opening line gives `n0` a newline in front of it, which the searches below rely on
         // for every name.
         std::string text = "pass\n";
         for (int i = 0; i < 400; ++i)
           text += "n" + std::to_string(i) + "=n" + std::to_string(i / 2) + "\n";
         return text;
       }(),
       [](const BindingTable& t, std::string_view s) {
         ASSERT_EQ(t.bindings.size(), 400u);
         for (int i = 0; i < 400; ++i) {
           const std::string name = "n" + std::to_string(i);
           const Binding* b = find(t, 0, name);
           ASSERT_NE(b, nullptr) << name;
           // The newline and `=` around the name keep `n1` from matching inside `n10`.
           EXPECT_EQ(b->definitions, (InlineVec<Site, 2>{at(s, "\n" + name + "=") + 1})) << name;
           // `n<i>` is read by `n<2i>` and `n<2i+1>`; `n0` also reads itself before it is bound.
           std::vector<Site> reads;
           for (int r : {2 * i, 2 * i + 1}) {
             // From `n200` on, the readers would be numbered 400 or more and do not exist, so
             // those names expect no reads.
             if (r < 400)
               reads.push_back(at(s, "\nn" + std::to_string(r) + "=" + name + "\n") + 2 +
                               std::to_string(r).size() + 1);
           }
           // For `n0` the reads are at offset 8, in its own assignment, and at 14, in the line of
           // `n1`.
           if (i == 0) reads = {at(s, "=n0") + 1, at(s, "n1=n0") + 3};
           EXPECT_EQ(refs(b), reads) << name;
         }
       }},
      // Scopes of more than eight names are indexed once the walk ends, from the hashes the
      // builder already has: the reads deferred to the end of the walk go through those indexes.
      {"reads deferred to scopes of many names, of every kind",
       "def f():\n"
       "    return late8, c8\n"
       "class C:\n"
       "    c0 = c1 = c2 = c3 = c4 = c5 = c6 = c7 = c8 = 0\n"
       "    def m(self):\n"
       "        return c8 + 1\n"
       "def g(p0, p1, p2):\n"
       "    def inner():\n"
       "        nonlocal v3\n"
       "        v3 = 1\n"
       "        return v8, 2 < p1\n"
       "    v0 = v1 = v2 = v3 = v4 = v5 = v6 = v7 = v8 = 0\n"
       "    del v0\n"
       "    return [(w := a) for a, b, c, d, e, h, i, j, k in p0 if not 0], w\n"
       "def k():\n"
       "    global late5\n"
       "    late5 = 2\n"
       "late0 = late1 = late2 = late3 = late4 = late5 = late6 = late7 = late8 = c8 = 0\n",
       [](const BindingTable& t, std::string_view s) {
         // The ids follow the order in which the scopes open in the source, a nested scope coming
         // after the one around it. Adding or moving a definition in the text shifts them.
         const ScopeId f = 1, c = 2, m = 3, g = 4, inner = 5, comprehension = 6, k = 7;
         ASSERT_EQ(t.scopes.size(), 8u);
         EXPECT_EQ(t.scopes[comprehension].kind, ScopeKind::kComprehension);
         EXPECT_EQ(refs(find(t, 0, "late8")), std::vector<Site>{at(s, "late8")});
         // A method does not see its class's `c8`: its read and f's find the module's.
         EXPECT_EQ(refs(find(t, 0, "c8")), (std::vector<Site>{at(s, "c8"), at(s, "c8 + 1")}));
         // The operand mark is set by the method's `c8 + 1`, so a read resolved late must carry
         // its marks to the binding as well as its site.
         EXPECT_TRUE(find(t, 0, "c8")->as_operand);
         EXPECT_TRUE(refs(find(t, c, "c8")).empty());
         EXPECT_EQ(find(t, m, "c8"), nullptr);
         // `inner` reads `v8` before `g` binds it, and writes `v3` through `nonlocal` (which
         // binds in `inner` itself here).
         EXPECT_EQ(refs(find(t, g, "v8")), std::vector<Site>{at(s, "v8")});
         EXPECT_NE(find(t, inner, "v3"), nullptr);
         // The comparison stands in `inner`, but the mark lands on the parameter of g that the
         // read resolves to.
         EXPECT_TRUE(find(t, g, "p1")->as_operand);
         EXPECT_TRUE(t.deleted_names.contains("v0"));
         // The walrus binds in g, over the comprehension's nine targets; `w` is read after it.
         EXPECT_EQ(t.scopes[comprehension].bindings.size(), 9u);
         EXPECT_EQ(find(t, comprehension, "w"), nullptr);
         const Binding* w = find(t, g, "w");
         ASSERT_NE(w, nullptr);
         EXPECT_EQ(w->kinds, (InlineVec<BindingKind, 2>{BindingKind::kNamedExpression}));
         // The first site is the walrus target, which counts as a read of itself; the second is
         // the `w` after the closing bracket.
         EXPECT_EQ(refs(w), (std::vector<Site>{at(s, "w :="), at(s, "], w") + 3}));
         EXPECT_EQ(refs(find(t, comprehension, "a")), std::vector<Site>{at(s, "a)")});
         // `global` sends k's write to the module's binding.
         EXPECT_EQ(find(t, k, "late5"), nullptr);
         // The first `late5 =` is the write in k and the second the module's own assignment. Both
         // define the module's name, listed by site, while the list of global writes holds only
         // k's.
         EXPECT_EQ(find(t, 0, "late5")->definitions,
                   (InlineVec<Site, 2>{at(s, "late5 = 2"), at(s, "late5 =", 1)}));
         EXPECT_EQ(t.global_writes.at("late5"), std::vector<Site>{at(s, "late5 = 2")});
         EXPECT_EQ(find(t, f, "late8"), nullptr);
       }},
      {"a star import and type parameters in a module of many names",
       "from m import *\n"
       "def tp[T: Bound](x: T) -> T:\n"
       "    return x\n"
       "a0 = a1 = a2 = a3 = a4 = a5 = a6 = a7 = a8 = Bound = 0\n"
       "match a0:\n"
       "    case [c0, *rest] | {'k': c0, **rest}:\n"
       "        pass\n"
       "    case P(x=c1) as c2:\n"
       "        pass\n",
       [](const BindingTable& t, std::string_view s) {
         // A star import is stored as a binding whose name is `*`.
         const Binding* star = find(t, 0, "*");
         ASSERT_NE(star, nullptr);
         EXPECT_EQ(star->kinds, (InlineVec<BindingKind, 2>{BindingKind::kImport}));
         // A star import may bring in a name that hides a builtin, so after one `len` can no
         // longer be taken for the builtin.
         EXPECT_FALSE(names_builtin(t, "len"));
         // Type parameters bind nothing; the bound is read in an annotation.
         for (ScopeId scope = 0; scope < t.scopes.size(); ++scope)
           EXPECT_EQ(find(t, scope, "T"), nullptr) << scope;
         const Binding* bound = find(t, 0, "Bound");
         // The only read is the first occurrence, in the type parameter list, well before the name
         // is bound.
         EXPECT_EQ(refs(bound), std::vector<Site>{at(s, "Bound")});
         EXPECT_TRUE(bound->in_annotation);
         for (const char* name : {"c0", "rest", "c1", "c2"}) {
           const Binding* capture = find(t, 0, name);
           ASSERT_NE(capture, nullptr) << name;
           EXPECT_EQ(capture->first_unconditional, capture->definitions.front()) << name;
         }
         // Each alternative of the pattern adds its own definition to the same binding.
         EXPECT_EQ(find(t, 0, "c0")->definitions, (InlineVec<Site, 2>{at(s, "c0"), at(s, "c0", 1)}));
       }},
      // A constant operand reads nothing: the operands beside it keep their marks.
      {"operands beside constants",
       "a = b = c = d = e = 0\nx = a + 1\ny = 1 < b\nz = not 0 or c\nw = d if 0 else e\n",
       [](const BindingTable& t, std::string_view) {
         for (const char* name : {"a", "b", "c"})
           EXPECT_TRUE(find(t, 0, name)->as_operand) << name;
         // The two results of a conditional expression are passed through rather than operated on,
         // so they get no mark.
         EXPECT_FALSE(find(t, 0, "d")->as_operand);
         EXPECT_FALSE(find(t, 0, "e")->as_operand);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model is declared before the table and so outlives it, which matters because the table
    // exposes names as string views.
    SourceContext model = testing::parse_or_die(c.text);
    BindingTable table = build_binding_table(model.module());
    // The checks use scope 0 as the module without looking, so a wrong kind there ends the test at
    // once.
    ASSERT_EQ(table.scopes[0].kind, ScopeKind::kModule);
    c.check(table, c.text);
    // Every scope finds each name it binds, by its index or by its scan, and only those.
    for (const Scope& scope : table.scopes) {
      for (const auto& [name, id] : scope.bindings) {
        // Two entries with the same name and different ids could not both pass, so this also shows
        // that a scope lists each name once.
        EXPECT_EQ(scope.find(name), id) << name;
        EXPECT_EQ(table.bindings[id].name, name);
        // Comparing addresses proves that the binding points back to this very scope and not to
        // one with equal contents.
        EXPECT_EQ(&table.scopes[table.bindings[id].scope], &scope) << name;
      }
      EXPECT_EQ(scope.find("not_bound_anywhere"), std::nullopt);
    }
  }
}

// Keeps only the sites and sorts them, so the tests do not depend on the order in which the query
// returns its references. The definition paired with each site is dropped.
std::vector<Site> function_reference_sites(const SourceContext& model) {
  std::vector<Site> sites;
  for (const auto& [site, def] : module_function_references(model)) sites.push_back(site);
  std::ranges::sort(sites);
  return sites;
}

TEST(BindingQueries, ModuleFunctionReferences) {
  struct Case {
    const char* name;
    std::string text;
    // The number of reads that may be tied to the one definition. A name counts only if a single
    // undecorated `def` is all that binds it and no star import is present; any other case gives
    // 0.
    size_t expected;
  };
  const std::vector<Case> cases = {
      {"empty module", "", 0},
      {"plain function", "def f(a): ...\nf(1)\nf(2)\n", 2},
      {"star import empties", "from m import *\ndef f(a): ...\nf(1)\n", 0},
      {"defined twice", "def f(a): ...\ndef f(b): ...\nf(1)\n", 0},
      {"also assigned", "def f(a): ...\nf = g\nf(1)\n", 0},
      {"decorator call with positional argument", "@register(1)\ndef f(a): ...\nf(1)\n", 0},
      // A decorator binds the name to what it returns, whose parameters need not be the def's.
      {"decorator call with keywords only", "@register(key=1)\ndef f(a): ...\nf(1)\n", 0},
      {"decorator call without arguments", "@guard()\ndef f(a): ...\nf(1)\n", 0},
      {"plain decorator", "@cached\ndef f(a): ...\nf(1)\n", 0},
      {"read from a function", "def f(a): ...\ndef g():\n    return f(1)\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = testing::parse_or_die(c.text);
    EXPECT_EQ(function_reference_sites(model).size(), c.expected);
  }
}

// A read in a nested function whose enclosing function later binds the same name reads that
// local at run time; keyword-form rewriting with the module function's names would change the call.
TEST(BindingQueries, ModuleFunctionReferencesLeaveOutShadowedReads) {
  const std::string shadowed =
      "def helper(a, b, c, d): ...\n"
      "def outer():\n"
      "    def inner():\n"
      "        return helper(1, 2, 3, 4)\n"
      "    helper = other\n";
  SourceContext model = testing::parse_or_die(shadowed);
  // The assignment comes after `inner`, yet it makes the name local to the whole of `outer`, so
  // the read is left out.
  EXPECT_TRUE(function_reference_sites(model).empty());

  const std::string module_level = "def helper(a, b, c, d): ...\nhelper(1, 2, 3, 4)\n";
  SourceContext plain = testing::parse_or_die(module_level);
  // The needle includes `1` because `helper(` alone would first match the definition.
  EXPECT_EQ(function_reference_sites(plain), std::vector<Site>{at(module_level, "helper(1")});

  const std::string comprehension = "def helper(a): ...\nxs = [helper(x) for helper in ys]\nys = [helper(x) for x in ys]\n";
  SourceContext comp = testing::parse_or_die(comprehension);
  // In the first comprehension `helper` is the loop target and hides the function, so only the
  // call in the second one remains.
  EXPECT_EQ(function_reference_sites(comp), std::vector<Site>{at(comprehension, "helper(x) for x")});
}

// Reads of module functions from scopes met in turn, a scope left for a nested one and met
// again: each read is kept or left out by its own scope's chain, whatever scope read before it.
TEST(BindingQueries, ModuleFunctionReferencesAcrossRunsOfScopes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> kept;  // the reads kept, by their text
  };
  // An assignment anywhere in a function hides the name throughout it, even for a read above it:
  // `helper(2)` is dropped although `helper = other` follows. Hiding goes by name, so in the last
  // case `shadowing` loses `g(4)` but keeps `f(5)`.
  const std::vector<Case> cases = {
      {"kept, shadowed, kept again",
       "def helper(a): ...\n"
       "def outer():\n"
       "    helper(1)\n"
       "    def inner():\n"
       "        helper(2)\n"
       "        helper = other\n"
       "    helper(3)\n"
       "    helper(4)\n"
       "helper(5)\n",
       {"helper(1)", "helper(3)", "helper(4)", "helper(5)"}},
      {"shadowed, kept, shadowed again",
       "def helper(a): ...\n"
       "def first():\n"
       "    helper(1)\n"
       "    helper(2)\n"
       "    helper = other\n"
       "def second():\n"
       "    helper(3)\n"
       "def third():\n"
       "    helper(4)\n"
       "    helper = other\n",
       {"helper(3)"}},
      {"two functions read from the same scopes",
       "def f(a): ...\n"
       "def g(a): ...\n"
       "def user():\n"
       "    f(1)\n"
       "    g(2)\n"
       "    f(3)\n"
       "    def shadowing():\n"
       "        g(4)\n"
       "        f(5)\n"
       "        g = other\n"
       "    g(6)\n",
       {"f(1)", "g(2)", "f(3)", "f(5)", "g(6)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = testing::parse_or_die(c.text);
    std::vector<Site> expected;
    // The reads must be listed in source order, because the result they are compared with is
    // sorted by site. Different call arguments make each needle unique.
    for (const std::string& read : c.kept)
      expected.push_back(at(c.text, read));
    EXPECT_EQ(function_reference_sites(model), expected);
  }
}

TEST(BindingQueries, BindsBeforeKindsSitesAndScopes) {
  const std::string text =
      "import x\n"
      "x = 1\n"
      "def f(p):\n"
      "    def g(q):\n"
      "        r = 1\n"
      "    return late\n"
      "def w():\n"
      "    global gw\n"
      "    gw = 2\n"
      "late = x\n";
  SourceContext model = testing::parse_or_die(text);
  const BindingTable& table = carried_bindings(model);
  // The same address twice shows that the table is kept with the model and not built again for
  // each call.
  EXPECT_EQ(&table, &carried_bindings(model));

  // The comparison is strict: a binding at offset 7 is not before 7, but it is before 8.
  EXPECT_FALSE(module_binds_before(table, "x", at(text, "x")));
  EXPECT_TRUE(module_binds_before(table, "x", at(text, "x") + 1));
  // A write through `global` counts as a module binding from its own site, even though it stands
  // in a function.
  EXPECT_FALSE(module_binds_before(table, "gw", at(text, "gw = 2")));
  EXPECT_TRUE(module_binds_before(table, "gw", at(text, "gw = 2") + 1));
  EXPECT_FALSE(module_binds_before(table, "nothing", 1000));

  EXPECT_EQ(module_binding_kinds(table, "x"), (std::vector<BindingKind>{BindingKind::kImport, BindingKind::kAssignment}));
  EXPECT_TRUE(module_binding_kinds(table, "nothing").empty());

  // Lists reads of module names, not the places that bind them: `late` read in f and `x` read on
  // the last line. The import, the assignments and the global write do not appear.
  std::span<const ModuleSite> sites = module_sites_in_order(table);
  // A span has no equality operator, so its elements are copied into a vector for the comparison.
  EXPECT_EQ(std::vector<ModuleSite>(sites.begin(), sites.end()),
            (std::vector<ModuleSite>{{at(text, "late"), "late"}, {at(text, "= x") + 2, "x"}}));
  // An unchanged data pointer shows that a second call hands back the same storage instead of
  // building the list again.
  EXPECT_EQ(module_sites_in_order(table).data(), sites.data());

  // The body index counts statements: the import, the assignment, then f. Reordering the text
  // above breaks this cast.
  const auto& f = model.module().body[2]->as<syntax::StmtFunctionDef>();
  const auto& g = f.body[0]->as<syntax::StmtFunctionDef>();
  auto names = [&](const std::vector<BindingId>& ids) {
    std::vector<std::string_view> out;
    for (BindingId id : ids) out.push_back(table.bindings[id].name);
    return out;
  };
  // Parameters come before names bound in the body. The nested function's own name belongs to f,
  // while its parameter and local belong to g; `late` is only read, so it is missing.
  EXPECT_EQ(names(definition_scope_bindings(table, f)), (std::vector<std::string_view>{"p", "g"}));
  EXPECT_EQ(names(definition_scope_bindings(table, g)), (std::vector<std::string_view>{"q", "r"}));
}

// Equal sites are decided by the order of adding, not by value, so sealing must not lose that
// order while it sorts. In the last case 10 and then 11 are added for site 1 after site 5, and 11
// must win.
TEST(SiteMap, SealOrdersBySiteAndKeepsTheLaterOfEqualSites) {
  using Entries = std::vector<std::pair<Site, int>>;
  struct Case {
    std::string name;
    Entries added;
    Entries sealed;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"ascending_stays", {{1, 10}, {5, 50}, {9, 90}}, {{1, 10}, {5, 50}, {9, 90}}},
      {"out_of_order_sorts", {{9, 90}, {1, 10}, {5, 50}}, {{1, 10}, {5, 50}, {9, 90}}},
      {"equal_sites_in_order_keep_the_later", {{1, 10}, {1, 11}, {5, 50}}, {{1, 11}, {5, 50}}},
      {"equal_sites_out_of_order_keep_the_later", {{5, 50}, {1, 10}, {1, 11}}, {{1, 11}, {5, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiteMap<int> map;
    for (const auto& [site, value] : c.added)
      map.add(site, value);
    // Sealing follows the last add and precedes reading; the comparison below relies on the order
    // it establishes.
    map.seal();
    EXPECT_EQ(Entries(map.begin(), map.end()), c.sealed);
  }
}

// A list of sites appended to and inserted into, across its inline room, its first heap block
// and the blocks it grows into, holds what a vector given the same steps holds.
TEST(InlineVec, AppendsAndInsertsAcrossItsRoom) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, Site>> steps;  // (position, value); a position past the end appends
  };
  auto appends = [](size_t n) {
    std::vector<std::pair<size_t, Site>> steps;
    // The largest `size_t` is at or past any size these lists reach, so each such step is an
    // append, with values 0, 10, 20 and so on.
    for (size_t i = 0; i < n; ++i)
      steps.emplace_back(SIZE_MAX, static_cast<Site>(10 * i));
    return steps;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"within the inline room", appends(4)},
      {"one past the inline room", appends(5)},
      {"through two heap blocks", appends(9)},
      {"through several heap blocks", appends(40)},
  };
  Case mixed{"inserts at the front, middle and end between appends", appends(3)};
  // Fifteen rounds add three values each to the first three, 48 in all. After the first round the
  // list reads 1, 0, 10, 2001, 20, 1001, so it already leaves its inline room of four there.
  for (Site v = 1; v < 30; v += 2) {
    mixed.steps.emplace_back(0, v);
    mixed.steps.emplace_back(SIZE_MAX, 1000 + v);
    mixed.steps.emplace_back(3, 2000 + v);
  }
  cases.push_back(mixed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InlineVec<Site, 4> list;
    std::vector<Site> model;
    for (const auto& [position, value] : c.steps) {
      // The vector's size decides for both containers, so they take the same branch even if the
      // list has gone wrong.
      if (position >= model.size()) {
        list.push_back(value);
        model.push_back(value);
      } else {
        list.insert(position, value);
        model.insert(model.begin() + static_cast<ptrdiff_t>(position), value);
      }
      // Compared after each step, so a failure shows up at the step that caused it and not only in
      // the final contents.
      ASSERT_EQ(std::vector<Site>(list.begin(), list.end()), model);
    }
    // In the longer cases the copy is made from a list that has left its inline room.
    InlineVec<Site, 4> copy = list;
    EXPECT_EQ(copy, list);
  }
}

// The scope index and the builder take a slot from a name's hash by its low bits: a thousand
// names that differ only in their last bytes must spread over a table of 1,024 slots as
// scattered hashes do (about 630 slots), not fall into a few (ten, when the last bytes reached
// only the high bits), which made every insertion probe far along a run.
TEST(Scope, NameHashSpreadsNamesThatDifferInTheirLastBytes) {
  struct Case {
    std::string prefix;
    int first;
  };
  const std::vector<Case> cases = {
      {"v", 10000}, {"function_", 10000}, {"name_", 1000}, {"table_entry_", 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::vector<uint32_t> slots;
    // A thousand consecutive numbers from a round start change only the last three digits, for
    // example 10000 to 10999, so the names share everything before them.
    for (int i = c.first; i < c.first + 1000; ++i)
      slots.push_back(Scope::name_hash(c.prefix + std::to_string(i)) & 1023u);
    std::sort(slots.begin(), slots.end());
    // Removing duplicates only merges neighbours, which is why the slots are sorted first; the
    // distance to the returned end is the number of distinct slots.
    const auto distinct = static_cast<size_t>(std::unique(slots.begin(), slots.end()) - slots.begin());
    // The bound lies below the roughly 630 slots expected of scattered hashes, leaving room for
    // chance, and far above the ten of a clustered one.
    EXPECT_GE(distinct, 500u);
  }
}

}  // namespace
}  // namespace velin::primitives::binding
