/*
 * Parses short Python snippets and checks which collection literals and call argument lists are
 * reported as reflow candidates. The two tables compare the reported ranges by their source text,
 * in list order, so they pin down both the selection and the sequence. The remaining tests cover
 * how the lists are stored and searched: one read fills both lists of a context, later reads reuse
 * them, and the lookup accepts exact ranges only. Spans returned by the readers point into data
 * held for the context, so the context must outlive them.
 */
#include "rule_primitives/layout/candidates.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::layout {
namespace {

using source::reparse::testing::parse_or_die;

/// The source texts of `ranges`.
std::vector<std::string> texts(const source::SourceContext& ctx, std::span<const TextRange> ranges) {
  // Each slice is copied into a string, so expected values can be written as plain source. Order
  // is kept, but positions are lost.
  std::vector<std::string> out;
  for (TextRange range : ranges) out.emplace_back(range.slice(ctx.text()));
  return out;
}

// `expected` lists candidates by opening bracket, so an outer collection comes before those inside
// it.
struct Case {
  const char* name;
  std::string source;
  std::vector<std::string> expected;
};

// A dict needs one entry, while a list, set or tuple needs two elements. Comments count even when
// they only touch: in `x = [a, b]# note` the list covers 4 to 10 and the comment starts at 10, so
// the list is out, while two blanks before the comment keep it in. A comment inside an outer
// collection does not rule out an inner one that it does not meet.
TEST(ReflowableCollections, Table) {
  const Case cases[] = {
      {"one-element list and set", "x = [a]\ny = {a}\n", {}},
      {"one-entry dict", "x = {a: 1}\n", {"{a: 1}"}},
      {"parenthesized tuple", "x = (a, b)\n", {"(a, b)"}},
      {"bare tuple", "x = a, b\n", {}},
      {"comment after the last element removes the outer only",
       "x = [\n    [a, b],\n    c,  # note\n]\n",
       {"[a, b]"}},
      {"nested, in source order",
       "x = {k: [a, b], j: (c, d)}\n",
       {"{k: [a, b], j: (c, d)}", "[a, b]", "(c, d)"}},
      {"inside an f-string field", "x = f'{[a, b]}'\n", {}},
      {"inside a t-string field", "x = t'{[a, b]}'\n", {}},
      {"suppressed for reflow-collections", "x = [a, b]  # velin: skip[reflow-collections]\n", {}},
      {"suppressed for another rule only", "x = [a, b]  # velin: skip[reflow-calls]\n", {"[a, b]"}},
      {"in an off region", "# velin: off\nx = [a, b]\n# velin: on\ny = [c, d]\n", {"[c, d]"}},
      {"inside nested bodies, defaults and decorators",
       "@d([a, b])\ndef f(x=(c, d)):\n    if y:\n        return {e: 1}\n",
       {"[a, b]", "(c, d)", "{e: 1}"}},
      {"call arguments and comprehensions",
       "f([a, b], k=[c, d])\n[[e, f] for _ in g]\n",
       {"[a, b]", "[c, d]", "[e, f]"}},
      {"a subscript or comprehension is none", "x[a, b]\ny = [a for a in b]\n", {}},
      {"among statements and operands with no bracket",
       "x = a.b + c\ny = d if e else [f, g]\nz = -h\nw = i or (j, k)\n",
       {"[f, g]", "(j, k)"}},
      {"a keyword before a starred argument",
       "f(k=[a, b], *[c, d], **{e: 1})\n",
       {"[a, b]", "[c, d]", "{e: 1}"}},
      {"in a nested function, a lambda and a lambda default",
       "def f():\n    def g(x=[a, b]):\n        h = lambda y=(c, d): {e: y}\n",
       {"[a, b]", "(c, d)", "{e: y}"}},
      {"a comment touching the closing bracket", "x = [a, b]# note\ny = [c, d]\n", {"[c, d]"}},
      {"a comment before, between and after collections",
       "# one\nx = [a, b]  # two\ny = [\n    c,\n    d,  # three\n]\nz = (e, f)\n# four\n",
       {"[a, b]", "(e, f)"}},
      {"a comment in a callee, the collection after it kept", "f(a  # note\n)([b, c])\n", {"[b, c]"}},
      {"lone carriage returns",
       "x = [\r    a,  # note\r    b,\r]\ry = [\r    c,\r    d,\r]\r",
       {"[\r    c,\r    d,\r]"}},
      {"carriage return line feeds",
       "x = [\r\n    a,  # note\r\n    b,\r\n]\r\ny = [\r\n    c,\r\n    d,\r\n]\r\n",
       {"[\r\n    c,\r\n    d,\r\n]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lists are filled once per context, so each row needs a context of its own.
    source::SourceContext ctx = parse_or_die(c.source);
    std::span<const TextRange> got = reflowable_collections(ctx);
    EXPECT_EQ(texts(ctx, got), c.expected);
    // The texts carry no offsets, so the ascending order that `holds_candidate` depends on is
    // checked on the ranges themselves.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](TextRange a, TextRange b) { return a.start < b.start; }));
  }
}

// Only the space between the parentheses is searched for comments, unlike for collections: in
// `f(a)# note` the arguments cover 1 to 4, the search covers 2 to 3, and the comment at 4 leaves
// the call in. In a chain such as `a.b(c).d(e).f(g)` the outermost call is the last one, yet (c)
// comes first, because a callee is walked before its call is judged. Nested arguments go the other
// way: the outer list is recorded before the calls inside it.
TEST(ReflowableCalls, Table) {
  const Case cases[] = {
      {"call without arguments", "f()\n", {}},
      {"call with one argument", "f(a)\n", {"(a)"}},
      {"keywords only", "f(k=1)\n", {"(k=1)"}},
      {"comment after the opening parenthesis", "f(  # note\n    a,\n)\n", {}},
      {"comment inside does not remove an inner call", "f(\n    g(a),  # note\n)\n", {"(a)"}},
      {"inside an f-string field", "x = f'{g(a)}'\n", {}},
      {"suppressed for reflow-calls", "f(a)  # velin: skip[reflow-calls]\n", {}},
      {"suppressed for another rule only", "f(a)  # velin: skip[reflow-collections]\n", {"(a)"}},
      {"a called result: sorted by start", "f(a)(b)(c)\n", {"(a)", "(b)", "(c)"}},
      {"class bases are no call", "class C(B):\n    pass\n", {}},
      {"nested in a lambda", "h = lambda: g(a, b)\n", {"(a, b)"}},
      {"a keyword before a starred argument", "f(k=g(a), *h(b))\n", {"(k=g(a), *h(b))", "(a)", "(b)"}},
      {"after statements with no bracket", "x = a\nif b:\n    c += d.e\n    g.h(i)\n", {"(i)"}},
      {"a method chain: sorted by start", "a.b(c).d(e).f(g)\n", {"(c)", "(e)", "(g)"}},
      {"a comment in an inner link of a chain", "a.b(c  # note\n).d(e)\n", {"(e)"}},
      {"a comment in an outer link of a chain", "a.b(c).d(e  # note\n)\n", {"(c)"}},
      {"a comment in a called result", "f(a)(b  # note\n)(c)\n", {"(a)", "(c)"}},
      {"a comment right after the closing parenthesis", "f(a)# note\ng(b)\n", {"(a)", "(b)"}},
      {"a comment before the call and after it", "# one\nf(a)  # two\n# three\ng(b)\n", {"(a)", "(b)"}},
      {"in a decorator, a default and a nested function",
       "@d(a)\ndef f(x=g(b)):\n    def h():\n        return k(c)\n",
       {"(a)", "(b)", "(c)"}},
      {"in an f-string with a call beside it", "x = f'{g(a)}' + h(b)\n", {"(b)"}},
      {"in arguments of arguments",
       "f(g(a), k=h(b, i(c)))\n",
       {"(g(a), k=h(b, i(c)))", "(a)", "(b, i(c))", "(c)"}},
      {"a comment in a subscripted callee", "f[a](b)(  # note\n    c)\n", {"(b)"}},
      {"lone carriage returns", "f(  # note\r    a,\r)\rg(\r    b,\r)\r", {"(\r    b,\r)"}},
      {"carriage return line feeds",
       "f(  # note\r\n    a,\r\n)\r\ng(\r\n    b,\r\n)\r\n",
       {"(\r\n    b,\r\n)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    EXPECT_EQ(texts(ctx, reflowable_calls(ctx)), c.expected);
  }
}

TEST(ReflowableCandidates, FilledOnceAndSearchedExactly) {
  source::SourceContext ctx = parse_or_die("x = [a, b] + [c, d]\n");
  std::span<const TextRange> first = reflowable_collections(ctx);
  // Equal data pointers show that the second read returned the stored list and did not build a new
  // one.
  EXPECT_EQ(reflowable_collections(ctx).data(), first.data());
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(holds_candidate(first, first[0]));
  // The second range has the greatest start, so the search runs to the end of the list and steps
  // back one.
  EXPECT_TRUE(holds_candidate(first, first[1]));
  // The lists cover 4 to 10 and 13 to 19. This range, 4 to 9, finds the first by its start and is
  // then refused because the ends differ.
  EXPECT_FALSE(holds_candidate(first, TextRange(first[0].start, first[0].end - 1)));
  // A start of 0 lies before every candidate, so the search stops at the beginning, where there is
  // no element to step back to; an empty list ends the same way.
  EXPECT_FALSE(holds_candidate(first, TextRange(0, 1)));
  EXPECT_FALSE(holds_candidate({}, first[0]));
}

TEST(ReflowableCandidates, EitherReadFillsBoth) {
  source::SourceContext calls_first = parse_or_die("f([a, b])\n");
  // The peek has to come before either reader is called, since the first read fills both lists. It
  // also shows that peeking fills nothing itself.
  EXPECT_FALSE(source::peek_facet<ReflowableCollections>(calls_first));
  EXPECT_EQ(reflowable_calls(calls_first).size(), 1u);
  // The collections are already there although only the calls were read.
  ASSERT_TRUE(source::peek_facet<ReflowableCollections>(calls_first));
  EXPECT_EQ(reflowable_collections(calls_first).size(), 1u);

  // The opposite order needs a fresh context, because both lists of the first one are filled by
  // now.
  source::SourceContext collections_first = parse_or_die("f([a, b])\n");
  EXPECT_EQ(reflowable_collections(collections_first).size(), 1u);
  ASSERT_TRUE(source::peek_facet<ReflowableCalls>(collections_first));
  EXPECT_EQ(reflowable_calls(collections_first).size(), 1u);
}

}  // namespace
}  // namespace velin::primitives::layout
