/*
 * Checks which lists of Python siblings get sorted and which must come back as written. A test
 * parses a small module, runs a `SiblingReorderer` over its body with `reorder_blocks`, and then
 * judges the edits the reorderer has collected. Most tests go through `reordered`, which splices
 * those edits into the source so that whole texts can be compared; one looks at the edit list
 * itself. Edits are offsets into the parsed string, so parsing and splicing must use the same
 * text. Where a case expects its own source, it pins a situation in which sorting is held back.
 */
#include "rule_primitives/siblings/siblings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_context.h"

namespace velin::primitives::siblings {
namespace {

/// The module after the member pass's edits (sorted, disjoint) are applied.
std::string reordered(const std::string& source, size_t code_width = 88, bool sort_dunder_lists = true,
                      bool sort_dict_keys = true) {
  // The edits carry offsets into this text, so the model has to be parsed from the same `source`
  // that is spliced below.
  const source::SourceContext model = source::testing::parsed_context(source);
  // The two switches go in as dict keys first, dunder lists second, the reverse of this function's
  // parameter order. Both are `bool`, so swapping them would still compile and would only show up
  // in the tests that turn one of them off.
  SiblingReorderer reorderer{{}, model, code_width, sort_dict_keys, sort_dunder_lists};
  reorder_blocks(reorderer, model.module().body);
  std::string out;
  // Offset of the first source byte not yet copied to `out` or replaced by an edit. It only makes
  // sense while the edits come in ascending order.
  uint32_t at = 0;
  for (const edit::Edit& e : reorderer.edits) {
    // Touching edits pass, since the end of one may equal the start of the next. An edit that
    // starts earlier would make the subtraction below meaningless, and the message tells that
    // apart from a plain mismatch in the text.
    EXPECT_LE(at, e.range.start) << "edits overlap";
    out.append(source, at, e.range.start - at);
    // An edit without content is a deletion: nothing is appended, and the step below still skips
    // its range.
    if (e.content) out.append(*e.content);
    // Jumps over the replaced text. For `import b, a`, an edit over `b, a` has its new names
    // appended, and copying resumes at the line break.
    at = e.range.end;
  }
  // Copies what follows the last edit. With no edits at all `at` is still 0, so the whole source
  // comes back, which is what the cases that are left alone rely on.
  out.append(source, at);
  return out;
}

// Covers sets, imports, `global`, `nonlocal`, `__all__` and call keywords at their default
// settings. Cases built on `kDef` put a def of `f` in front of the call, because keywords are only
// sorted when the callee is known to take them by name; the cases with an unknown callee or a
// `**kw` collector show the opposite.
TEST(SiblingReorderer, Sequences) {
  // A module-level def that takes its keywords by name: its calls may sort them.
  const std::string kDef = "def f(*, a=0, b=0, c=0, z=0):\n    pass\n";
  struct Case {
    // Used only to label failures, so it should say what is special about the case.
    const char* name;
    std::string source;
    // The full module text after sorting, including lines that do not change, so a stray edit
    // elsewhere in the source fails the case as well.
    std::string expected;
  };
  // An unpacking splits keywords into runs that are sorted separately: `c=1, b=2, **k, z=1, a=2`
  // becomes `b=2, c=1, **k, a=2, z=1`, and nothing crosses `**k`, since moving past it could
  // change the order of evaluation. A non-literal in `__all__` keeps its slot while the strings
  // around it trade places, so `'c', x, "b"` becomes `"b", x, 'c'`, each string keeping its own
  // quotes.
  const Case cases[] = {
      {"a set tested for membership", "x = k in {b, a}\n", "x = k in {a, b}\n"},
      {"a set tested for non-membership", "x = k not in {b, a}\n", "x = k not in {a, b}\n"},
      {"global in a function", "def f():\n    global b, a\n", "def f():\n    global a, b\n"},
      {"nonlocal", "def f():\n    def g():\n        nonlocal b, a\n",
       "def f():\n    def g():\n        nonlocal a, b\n"},
      // A module that runs keeps its signatures as written (a stub sorts them: its golden cases).
      {"keyword-only parameters", "def f(*, a=1, c, b):\n    pass\n", "def f(*, a=1, c, b):\n    pass\n"},
      {"lambda keyword-only parameters", "f = lambda *, b, a: 0\n", "f = lambda *, b, a: 0\n"},
      {"keyword-only parameters of a decorated def", "@given(b=1)\ndef f(*, b, a):\n    pass\n",
       "@given(b=1)\ndef f(*, b, a):\n    pass\n"},
      {"keyword-only parameters of a decorated method",
       "class C:\n    @staticmethod\n    def f(*, b, a):\n        pass\n",
       "class C:\n    @staticmethod\n    def f(*, b, a):\n        pass\n"},
      {"keywords", kDef + "f(x, c=1, b=2, a=3)\n", kDef + "f(x, a=3, b=2, c=1)\n"},
      {"a keyword that calls keeps them all", kDef + "f(c=1, b=g(), a=2)\n", kDef + "f(c=1, b=g(), a=2)\n"},
      {"keywords of an unknown callee", "g(c=1, b=2)\nm.f(c=1, b=2)\n", "g(c=1, b=2)\nm.f(c=1, b=2)\n"},
      {"keywords of a callee collecting them", "def g(**kw):\n    pass\ng(c=1, b=2)\n",
       "def g(**kw):\n    pass\ng(c=1, b=2)\n"},
      {"keyword runs around an unpacking", kDef + "f(c=1, b=2, **k, z=1, a=2)\n",
       kDef + "f(b=2, c=1, **k, a=2, z=1)\n"},
      {"import names", "import b, a\nfrom m import d as x, c\n", "import a, b\nfrom m import c, d as x\n"},
      {"import names pinned", "import b, a  # isort: skip\nfrom m import d, c  # noqa\n",
       "import b, a  # isort: skip\nfrom m import d, c  # noqa\n"},
      {"import names in an off region", "# isort: off\nfrom m import d, c\n# isort: on\nfrom m import b, a\n",
       "# isort: off\nfrom m import d, c\n# isort: on\nfrom m import a, b\n"},
      {"relative import names", "from . import views, models\n", "from . import views, models\n"},
      {"__all__ in blocks", "__all__ = [\n    \"b\",\n    \"a\",\n]\n",
       "__all__ = [\n    \"a\",\n    \"b\",\n]\n"},
      {"__all__ without a trailing comma", "__all__ = [\n    \"b\",\n    \"a\"\n]\n",
       "__all__ = [\n    \"a\",\n    \"b\"\n]\n"},
      {"__all__ by value, a name in place", "__all__ = ['c', x, \"b\"]\n", "__all__ = [\"b\", x, 'c']\n"},
      {"a comment moves with its import name", "from m import (\n    b,\n    # about a\n    a,\n)\n",
       "from m import (\n    # about a\n    a,\n    b,\n)\n"},
      // Statements inside compound statements, with and without anything the expression walk
      // sorts elsewhere in the compound statement.
      {"import names in a function without displays", "def f():\n    if x:\n        import b, a\n",
       "def f():\n    if x:\n        import a, b\n"},
      {"global and __all__ in suites without displays",
       "try:\n    pass\nexcept E:\n    __all__ = ['b', 'a']\nelse:\n    global d, c\n",
       "try:\n    pass\nexcept E:\n    __all__ = ['a', 'b']\nelse:\n    global c, d\n"},
      {"a set in a nested suite", "for x in y:\n    while z:\n        w = k in {b, a}\n",
       "for x in y:\n    while z:\n        w = k in {a, b}\n"},
      {"a set in an elif test", "if x:\n    pass\nelif k in {b, a}:\n    import d, c\n",
       "if x:\n    pass\nelif k in {a, b}:\n    import c, d\n"},
      {"a set in a decorator", "@d(k in {b, a})\ndef f():\n    import d, c\n",
       "@d(k in {a, b})\ndef f():\n    import c, d\n"},
      {"keywords in a with item", kDef + "with f(c=1, b=2):\n    import d, c\n",
       kDef + "with f(b=2, c=1):\n    import c, d\n"},
      {"nesting folds into the outermost edit", kDef + "x = k in {z, f(c=1, b=k in {z, y}), a}\n",
       kDef + "x = k in {a, f(b=k in {y, z}, c=1), z}\n"},
      // Left alone.
      {"a comment inside a multi-line inline set", "x = k in {b,  # note\n          a}\n",
       "x = k in {b,  # note\n          a}\n"},
      {"a moved member spanning lines", "x = k in {z[\n    0], a}\n", "x = k in {z[\n    0], a}\n"},
      {"a member spanning lines that stays", "x = k in {a[\n    0], c, b}\n",
       "x = k in {a[\n    0], b, c}\n"},
      {"keep directive on __all__", "__all__ = ['b', 'a']  # velin: keep\n",
       "__all__ = ['b', 'a']  # velin: keep\n"},
      {"an annotated __all__", "__all__: list = ['b', 'a']\n", "__all__: list = ['b', 'a']\n"},
      {"two targets", "__all__ = x = ['b', 'a']\n", "__all__ = x = ['b', 'a']\n"},
      {"an ordinary list", "x = ['b', 'a']\n", "x = ['b', 'a']\n"},
      {"__slots__ keeps its order", "__slots__ = 'b', 'a'\n", "__slots__ = 'b', 'a'\n"},
      {"dict keywords keep their order", "d = dict(b=1, a=2)\nx.update(b=1, a=2)\n",
       "d = dict(b=1, a=2)\nx.update(b=1, a=2)\n"},
      {"class keywords", "class A(b=1, a=2):\n    pass\n", "class A(b=1, a=2):\n    pass\n"},
      {"one name", "del a\nglobal b\n", "del a\nglobal b\n"},
      {"set elements equal at run time", "x = k in {True, 1}\n", "x = k in {True, 1}\n"},
      {"set elements that call", "x = k in {g(), f()}\n", "x = k in {g(), f()}\n"},
      // The order of these can be seen: `del` stops at the first name not bound, and a set
      // iterates in insertion order where two elements share a hash slot.
      {"del", "del b, a\n", "del b, a\n"},
      {"del with an attribute", "del c, x.y, a\n", "del c, x.y, a\n"},
      {"a set assigned", "s = {b, a}\n", "s = {b, a}\n"},
      {"a set iterated or printed", "for x in {8, 0}:\n    print({b, a})\n",
       "for x in {8, 0}:\n    print({b, a})\n"},
      {"a set in a chained comparison", "x = j < k in {b, a}\n", "x = j < k in {b, a}\n"},
      {"a comment between blocks set off by blank lines",
       "from m import (\n    b,\n\n    # lone\n\n    a,\n)\n",
       "from m import (\n    b,\n\n    # lone\n\n    a,\n)\n"},
      {"the same, already in order", "from m import (\n    a,\n\n    # lone\n\n    b,\n)\n",
       "from m import (\n    a,\n\n    # lone\n\n    b,\n)\n"},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure, which would otherwise show only two texts and the shared
    // line number.
    SCOPED_TRACE(c.name);
    // A non-fatal check, so one broken case does not hide the ones after it.
    EXPECT_EQ(reordered(c.source), c.expected);
  }
}

// Guards against separate edits for the inner and outer lists, which would overlap and could not
// be spliced. Three levels change here: `{z, y}` becomes `{y, z}`, then the keywords of `f` put
// `b` before `c`, then the outer set becomes `a`, `f(...)`, `z`. The innermost results must
// already be inside the text of the outermost edit.
TEST(SiblingReorderer, NestedReordersLeaveOneEdit) {
  // The def has to be part of the source, since without it the keywords of `f` would stay in place
  // and the middle level would not be exercised.
  const std::string source =
      "def f(*, a=0, b=0, c=0, z=0):\n    pass\nx = k in {z, f(c=1, b=k in {z, y}), a}\n";
  const source::SourceContext model = source::testing::parsed_context(source);
  SiblingReorderer reorderer{{}, model, 88, true, true};
  reorder_blocks(reorderer, model.module().body);
  // Fatal on purpose, because the next line indexes the first edit.
  ASSERT_EQ(reorderer.edits.size(), 1u);
  // The content starts after the opening brace and stops before the closing one, so the edit
  // covers the elements alone. An edit without content compares as empty text and fails here
  // instead of being dereferenced.
  EXPECT_EQ(reorderer.edits[0].content.value_or(""), "a, f(b=k in {y, z}, c=1), z");
}

// Pins the width limit for swaps inside a line and shows that the two switches act independently
// of each other.
TEST(SiblingReorderer, WidthAndSwitches) {
  // An inline swap that would push the line past both the width and the widest line before.
  const std::string def = "def xxxxxxxx(*, b_very_long=0, c=0):\n    pass\n";
  // The call's lines are 13 and 15 columns wide. Swapping the keywords would make the first one
  // `xxxxxxxx(b_very_long=2,`, which is 23 columns.
  const std::string wide = def + "xxxxxxxx(c=1,\n b_very_long=2)\n";
  // 23 is over the limit of 10 and also over the 15 the call already reached, so the swap is
  // refused.
  EXPECT_EQ(reordered(wide, 10), wide);
  // With a limit of 88 the same 23 columns fit. Only the keywords trade places; the line break
  // between them stays where it was.
  EXPECT_EQ(reordered(wide, 88), def + "xxxxxxxx(b_very_long=2,\n c=1)\n");
  // Turning off dunder lists leaves `__all__` alone.
  EXPECT_EQ(reordered("__all__ = ['b', 'a']\n", 88, false), "__all__ = ['b', 'a']\n");
  // The switch holds back the list's own order but not the walk into its members: the dict inside
  // is looked up in place, so its keys are still sorted.
  EXPECT_EQ(reordered("__all__ = ['b', {'b': 1, 'a': 2}[k]]\n", 88, false), "__all__ = ['b', {'a': 2, 'b': 1}[k]]\n");
  // Here only the dict switch is off, so a dict that would otherwise qualify keeps its order.
  EXPECT_EQ(reordered("d = {\"b\": 1, \"a\": 2}[k]\n", 88, true, false), "d = {\"b\": 1, \"a\": 2}[k]\n");
}

// Covers when dict entries may move and how they are laid out afterwards. Entries with plain
// values go before those with collection values, so `b: 1, a: [1], c: 2` becomes `b, c, a`. Equal
// keys block sorting because in Python the last one wins: in `{'a': [1], 'a': 2}` moving the
// collection to the end would change the value found from 2 to `[1]`.
TEST(SiblingReorderer, DictEntries) {
  struct Case {
    const char* name;
    std::string source;
    // Not always a pure permutation of the source: multi-line entries that are reordered also gain
    // a blank line between them.
    std::string expected;
  };
  // Only a dict looked up in place has no order anyone can see; the cases look each one up.
  const Case cases[] = {
      {"by key", "x = {\"b\": 1, \"a\": 2}[k]\n", "x = {\"a\": 2, \"b\": 1}[k]\n"},
      {"by .get", "x = {\"b\": 1, \"a\": 2}.get(k)\n", "x = {\"a\": 2, \"b\": 1}.get(k)\n"},
      {"by membership", "x = k not in {\"b\": 1, \"a\": 2}\n", "x = k not in {\"a\": 2, \"b\": 1}\n"},
      {"collection values last", "x = {\"b\": 1, \"a\": [1], \"c\": 2}[k]\n", "x = {\"b\": 1, \"c\": 2, \"a\": [1]}[k]\n"},
      {"a value that calls stays", "x = {'c': 1, 'b': f(), 'a': 2}[k]\n", "x = {'a': 2, 'b': f(), 'c': 1}[k]\n"},
      {"runs around an unpacking", "x = {'b': 1, 'a': 2, **m, 'd': 1, 'c': 2}[k]\n", "x = {'a': 2, 'b': 1, **m, 'c': 2, 'd': 1}[k]\n"},
      {"blocks", "x = {\n    'b': 1,\n    'a': 2,\n}[k]\n", "x = {\n    'a': 2,\n    'b': 1,\n}[k]\n"},
      {"blocks without a trailing comma", "x = {\n    'b': 1,\n    'a': 2\n}[k]\n", "x = {\n    'a': 2,\n    'b': 1\n}[k]\n"},
      {"multi-line entries set apart",
       "x = {\n    'b': [\n        1,\n    ],\n    'a': [\n        2,\n    ],\n}[k]\n",
       "x = {\n    'a': [\n        2,\n    ],\n\n    'b': [\n        1,\n    ],\n}[k]\n"},
      {"inline after the brace", "x = {'b': 1,\n     'a': 2}[k]\n", "x = {'a': 2,\n     'b': 1}[k]\n"},
      // Left alone.
      {"assigned", "d = {'b': 1, 'a': 2}\n", "d = {'b': 1, 'a': 2}\n"},
      {"an argument", "f({'b': 1, 'a': 2})\n", "f({'b': 1, 'a': 2})\n"},
      {"the subscript, not the dict", "x = m[{'b': 1, 'a': 2}]\n", "x = m[{'b': 1, 'a': 2}]\n"},
      {"a dict's other methods", "x = {'b': 1, 'a': 2}.items()\n", "x = {'b': 1, 'a': 2}.items()\n"},
      {"a chained comparison", "x = k in {'b': 1, 'a': 2} == m\n", "x = k in {'b': 1, 'a': 2} == m\n"},
      {"number keys", "x = {2: 'a', 10: 'b'}[k]\n", "x = {2: 'a', 10: 'b'}[k]\n"},
      {"name keys", "x = {str: 1, object: 2}[k]\n", "x = {str: 1, object: 2}[k]\n"},
      {"two entries on one line", "x = {\n    'b': 1, 'c': 3,\n    'a': 2,\n}[k]\n", "x = {\n    'b': 1, 'c': 3,\n    'a': 2,\n}[k]\n"},
      {"keep directive on the opening line", "x = {  # velin: keep\n    'b': 1,\n    'a': 2,\n}[k]\n",
       "x = {  # velin: keep\n    'b': 1,\n    'a': 2,\n}[k]\n"},
      {"a comment above an entry", "x = {\n    'b': 1,\n    # about a\n    'a': 2,\n}[k]\n",
       "x = {\n    'b': 1,\n    # about a\n    'a': 2,\n}[k]\n"},
      {"a comment inside an inline multi-line dict", "x = {'b': 1,  # bee\n     'a': 2}[k]\n", "x = {'b': 1,  # bee\n     'a': 2}[k]\n"},
      {"equal keys in two spellings", "x = {'a': 1, \"a\": 2}[k]\n", "x = {'a': 1, \"a\": 2}[k]\n"},
      {"equal keys and a collection value", "x = {'a': [1], 'a': 2}[k]\n", "x = {'a': [1], 'a': 2}[k]\n"},
      {"equal numeric keys", "x = {True: 1, 1: 2}[k]\n", "x = {True: 1, 1: 2}[k]\n"},
      {"keys that call", "x = {g(): 1, f(): 2}[k]\n", "x = {g(): 1, f(): 2}[k]\n"},
  };
  // Runs with the defaults of `reordered`, a width of 88 and both switches on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reordered(c.source), c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::siblings
