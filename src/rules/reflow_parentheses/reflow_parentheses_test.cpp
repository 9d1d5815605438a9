/*
 * Checks the helpers behind the parenthesis rule one at a time instead of running the whole
 * rewrite. Most tests parse a small Python source, find offsets in it by searching for text, call
 * one helper and compare the answer with a width, verdict or range worked out by hand. Tests that
 * measure a candidate first collect the candidates, then build a state holding only the context,
 * the call ranges and the budget. The call-range test instead compares narrow queries with a
 * filter over the whole module's calls, on a snippet and on corpus files.
 */
#include "rules/reflow_parentheses/reflow_parentheses.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules/reflow_parentheses/flush.h"
#include "rules/reflow_parentheses/measure.h"
#include "rules/reflow_parentheses/tree_check.h"
#include "source/lines.h"
#include "source/reparse/reparse_testing.h"
#include "support/testing/bench_corpus.h"

namespace velin::rules::reflow_parentheses {
namespace {

using source::reparse::testing::parse_or_die;

// The fields not named here take their defaults. With `calls` left out no call counts as reflowed,
// so a prefix keeps its full width.
ParenReflowState state_of(const source::SourceContext& ctx, uint64_t budget, std::vector<TextRange> calls = {}) {
  return ParenReflowState{.context = ctx, .call_ranges = std::move(calls), .code_line_length = budget};
}

// The candidate whose "(" is the first one after `needle`.
const ParenCandidate& candidate_at(const std::vector<ParenCandidate>& candidates, const std::string& text,
                                   const std::string& needle) {
  // The search for "(" begins at the needle's first character, so a needle may itself contain the
  // parenthesis. A needle missing from `text` gives npos twice, which matches no candidate and
  // ends in the failure below.
  const auto open = static_cast<uint32_t>(text.find('(', text.find(needle)));
  for (const ParenCandidate& c : candidates) {
    if (c.open() == open) return c;
  }
  // ADD_FAILURE only records the failure, and a reference must still be returned, so the process
  // stops here.
  ADD_FAILURE() << "no candidate at " << needle;
  std::abort();
}

// The width compared with the budget leaves out a removable pair. `x = (alpha + beta)` takes 18
// columns as written but counts as `x = alpha + beta`, 16 columns, hence a fit at 16 and an
// overflow at 15. The code after the pair counts too: with `+ gamma` the written row ends at 26,
// with `+ gamma_delta_value` at 38, on either side of 30. In the two-candidate source the whole
// row is 57 columns, yet the first pair fits in 40 because the second, once laid out, breaks right
// after its "(".
TEST(OneRowOverflows, Table) {
  struct Case {
    const char* name;
    std::string source;
    std::string at;  // the candidate's "(" is the first after this text
    uint64_t budget;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no one-row text overflows whatever the budget", "x = (a +\n     '''s\n''')\n", "x", 1000, true},
      {"fits where it stands", "x = (alpha + beta) + gamma\n", "x", 30, false},
      {"the code after it counts", "x = (alpha + beta) + gamma_delta_value\n", "x", 30, true},
      {"a trailing comment does not count", "x = (alpha + beta)  # a trailing comment past the budget\n", "x", 20,
       false},
      {"a row of exactly the budget fits", "x = (alpha + beta)\n", "x", 16, false},
      {"one column past the budget overflows", "x = (alpha + beta)\n", "x", 15, true},
      {"a later candidate laid out over rows cuts the tail",
       "x = (a + b), (first_long_operand and second_long_operand)\n", "x", 40, false},
      {"that later candidate itself overflows", "x = (a + b), (first_long_operand and second_long_operand)\n", ", ",
       40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    const std::vector<ParenCandidate> candidates = collect_candidates(ctx);
    // Each case needs a fresh state. The line facts and layouts in it are refilled only when their
    // size differs from the candidate count, so a state reused for another source with as many
    // candidates would answer from the earlier one.
    ParenReflowState state = state_of(ctx, c.budget);
    EXPECT_EQ(one_row_overflows(state, candidate_at(candidates, c.source, c.at), candidates), c.expected);
  }
}

TEST(LinePrefixWidth, CallsReduceOnlyWhenReflowed) {
  const std::string text = "value = first_call(argument_one, argument_two) + (alpha + beta)\n";
  source::SourceContext ctx = parse_or_die(text);
  const auto open = static_cast<uint32_t>(text.find("(alpha"));
  const auto call_start = static_cast<uint32_t>(text.find("first_call"));
  const auto call_end = static_cast<uint32_t>(text.find(" + (alpha"));
  // The prefix is `value = ` (8), `first_call` (10), its argument list (28) and ` + ` (3), 49 in
  // all. It stays 49 past the budget of 40 because no call range was given.
  EXPECT_EQ(line_prefix_width(state_of(ctx, 40), open), 49u);
  // As if reflow-calls broke the call and its ")" stood one column after the indentation.
  EXPECT_EQ(line_prefix_width(state_of(ctx, 40, {TextRange(call_start, call_end)}), open), 4u);
  // Under the budget the prefix is what it is.
  EXPECT_EQ(line_prefix_width(state_of(ctx, 80, {TextRange(call_start, call_end)}), open), 49u);
}

// The outermost calls over a window are those of the whole module that overlap it, though the
// walk steps over what lies outside: over every row of a sample of the standard library, and
// over the empty window at each row's start (a call holding that offset counts).
TEST(CollectCallRanges, AWindowGivesTheModulesCallsThatOverlapIt) {
  // The plain definition the faster queries are held to. Ranges are half-open, and an empty window
  // is widened to one byte: at offset 10 a call over 10..15 counts, while one over 5..10 does not.
  auto overlapping = [](const std::vector<TextRange>& all, uint32_t start, uint32_t end) {
    std::vector<TextRange> out;
    for (const TextRange& r : all) {
      if (r.start < std::max(end, start + 1) && r.end > start) out.push_back(r);
    }
    return out;
  };
  const std::string snippet =
      "@deco(a)\nclass C(B):\n    x = f(g(1),\n          2) + h(3)\n    def m(self, d=k()):\n"
      "        return f\"{q(1)}\" + (r(2)\n                            .s(3))\n";
  std::vector<std::string> texts = {snippet};
  const std::vector<std::filesystem::path> paths =
      velin::testing::bench_corpus_paths(velin::testing::bench_corpus_dir());
  // Every 40th file is read unless the environment variable is set, whatever its value.
  const size_t stride = std::getenv("VELIN_FULL_CORPUS") != nullptr ? 1 : 40;
  for (size_t i = 0; i < paths.size(); i += stride)
    texts.push_back(velin::testing::read_bench_file(paths[i]));
  size_t windows = 0;
  for (const std::string& text : texts) {
    auto parsed = source::parse_source(text, "sample.py", source::SourceKind::kPython, {});
    if (!parsed.ok()) continue;
    const source::SourceContext& ctx = *parsed;
    const auto size = static_cast<uint32_t>(ctx.text().size());
    const std::vector<TextRange> all = collect_call_ranges(ctx, TextRange(0, size));
    for (uint32_t start = 0; start < size;) {
      const uint32_t end = source::line_end(ctx.text(), start);
      ASSERT_EQ(collect_call_ranges(ctx, TextRange(start, end)), overlapping(all, start, end)) << start;
      ASSERT_EQ(collect_call_ranges(ctx, TextRange(start, start)), overlapping(all, start, start)) << start;
      // The same windows are asked of a list built once for the module, so both ways of finding
      // calls must agree.
      ASSERT_EQ(OutermostCalls(all).over(start, end), overlapping(all, start, end)) << start;
      windows += 2;
      start = source::full_line_end(ctx.text(), start);
    }
  }
  // The snippet has 7 rows and so gives 14 windows. Passing 20 therefore takes at least one parsed
  // corpus file, and the test cannot succeed on the snippet alone.
  EXPECT_GT(windows, 20u);
  const source::SourceContext ctx = parse_or_die(snippet);
  // `@deco(a)`, the base list is no call, `f(g(1),\n 2)`, `h(3)`, `k()`, `(r(2)\n .s(3))`'s chain;
  // the f-string's field is not entered.
  EXPECT_EQ(collect_call_ranges(ctx, TextRange(0, static_cast<uint32_t>(snippet.size()))).size(), 5u);
}

TEST(NestedRemovalSavings, CountsRemovablePairsInside) {
  const std::string text = "x = (a + (b) + return_like(c)) + (d)\n";
  source::SourceContext ctx = parse_or_die(text);
  const std::vector<ParenCandidate> candidates = collect_candidates(ctx);
  const auto start = static_cast<uint32_t>(text.find("a + "));
  // The first match is the closer of the outer pair, so the range covers that pair's content but
  // neither of its parentheses.
  const auto end = static_cast<uint32_t>(text.find(") + (d)"));
  // (b) saves two columns; the call's parentheses are not a candidate.
  EXPECT_EQ(nested_removal_savings(start, end, candidates), 2u);
  // Over the whole text the outer pair, (b) and (d) each save two columns.
  EXPECT_EQ(nested_removal_savings(0, static_cast<uint32_t>(text.size()), candidates), 6u);
}

TEST(ParenRemovalEdits, BlankWhereWordsWouldTouch) {
  // The first flag asks for a blank after the pair and the second for one before it, so only the
  // closer turns into a blank here.
  auto [open, close] = paren_removal_edits(true, false, TextRange(6, 7), TextRange(12, 13));
  EXPECT_EQ(open, Edit::deletion(TextRange(6, 7)));
  EXPECT_EQ(close, Edit::replacement(TextRange(12, 13), " "));
}


// Each edit is (needle, length, replacement): the `length` bytes at the first occurrence of
// `needle` give way to `replacement`; each edit is a fix of its own.
TEST(FixesPreserveTree, Table) {
  // A closer is found through the letter before it, as in "c)" replaced by "c". A bare ")" would
  // match the first one in the source, which in `nested` belongs to `f(self)`.
  struct Change {
    std::string needle;
    uint32_t length;
    std::string replacement;
  };
  struct Case {
    const char* name;
    std::string source;
    std::vector<Change> changes;
    bool expected;
  };
  const std::string nested = "class A:\n    def f(self):\n        if x:\n            return (a + b) * (c)\n        y = 1\n";
  const std::vector<Case> cases = {
      {"a pair in a nested statement", nested, {{"(c)", 1, ""}, {"c)", 2, "c"}}, true},
      {"pairs whose sum regroups", nested, {{"(a + b)", 1, ""}, {"b) *", 2, "b *"}}, false},
      {"a lone closer left behind", nested, {{"(c)", 1, ""}}, false},
      {"a header and its body",
       "if (x):\n    y = (1)\n",
       {{"(x)", 1, ""}, {"x)", 2, "x"}, {"(1)", 1, ""}, {"1)", 2, "1"}},
       true},
      {"a row dedented out of its block",
       "if x:\n    a = (1)\n    b = 2\nc = 3\n",
       {{"    b", 4, ""}},
       false},
      {"after a semicolon: the whole text decides",
       "a = 1; b = (2)\n",
       {{"(2)", 1, ""}, {"2)", 2, "2"}},
       true},
      {"after a semicolon, regrouped", "a = 1; b = (2 + 3) * 4\n", {{"(2", 1, ""}, {"3)", 2, "3"}}, false},
      {"in a one-line block", "if x: y = (a or b) and c\n", {{"(a", 1, ""}, {"b)", 2, "b"}}, false},
      {"a pair opening the statement", "def f():\n    (a)\n", {{"(a)", 1, ""}, {"a)", 2, "a"}}, true},
      {"a closer taking the next line in", "def f():\n    x = (a)\n    y\n", {{"a)", 2, "a"}}, false},
      {"the last statement, without a break", "x = 1\ny = (a)", {{"(a)", 1, ""}, {"a)", 2, "a"}}, true},
      {"rows past the last change, after \"\\r\\n\"",
       "x = (a)\r\ny = 1\r\nz = (2)\r\n",
       {{"(a)", 1, ""}, {"a)", 2, "a"}},
       true},
      {"a \"\\r\" put before the \"\\n\" after the last change",
       "x = (a)\ny = 1\n",
       {{"a)", 2, "a)\r"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    std::vector<diagnostics::Fix> fixes;
    for (const Change& change : c.changes) {
      const auto at = static_cast<uint32_t>(c.source.find(change.needle));
      ASSERT_NE(at, std::string::npos);
      const TextRange range(at, at + change.length);
      // One fix may remove only half of a pair, so the verdict has to come from all fixes applied
      // together.
      fixes.push_back(diagnostics::Fix{{change.replacement.empty() ? Edit::deletion(range)
                                                                   : Edit::replacement(range, change.replacement)}});
    }
    EXPECT_EQ(fixes_preserve_tree(ctx, fixes), c.expected);
  }
}

TEST(InsideParenthesis, Table) {
  // `start` is the offset of the first "x"; `offset` is that of the first line break.
  struct Case {
    const char* name;
    const char* source;
    bool inside;
  };
  const Case cases[] = {
      {"argument list open", "y = (x.f(a,\n b))\n", true},
      {"operator outside any call", "y = (x +\n f(b))\n", false},
      {"call closed before the break", "y = (x(a) +\n b)\n", false},
      {"call inside a subscript", "y = (x[f(a,\n b)])\n", true},
      {"subscript alone", "y = (x[a,\n b])\n", false},
      {"nested calls, one closed", "y = (x(g(a), f(b,\n c)))\n", true},
      {"break in a string", "y = (x + \"\"\"a\n b\"\"\")\n", false},
  };
  for (const Case& c : cases) {
    const std::string text = c.source;
    const source::SourceContext ctx = parse_or_die(text);
    // Starting at "x" leaves the outer "(" behind, so only parentheses opened after it count. In
    // `x(g(a), f(b,` two are still open at the break; in `x(a) +` none is.
    const auto start = static_cast<uint32_t>(text.find('x'));
    const auto offset = static_cast<uint32_t>(text.find('\n'));
    EXPECT_EQ(inside_parenthesis(ctx.tokens(), start, offset), c.inside) << c.name;
  }
}

TEST(HoldsStart, Table) {
  // One cursor across every case, asked in order and out of order.
  const std::vector<uint32_t> starts = {3, 10, 20};
  struct Case {
    TextRange range;
    bool holds;
  };
  const Case cases[] = {
      {TextRange(0, 3), false},  {TextRange(0, 4), true},    {TextRange(4, 10), false},
      {TextRange(10, 11), true}, {TextRange(2, 5), true},    {TextRange(21, 30), false},
      {TextRange(0, 30), true},  {TextRange(11, 20), false}, {TextRange(20, 21), true},
  };
  // The queries also step backwards, 2..5 after 10..11 and 0..30 after 21..30, so an answer must
  // not depend on where the previous query left the cursor. The end is exclusive: 0..3 does not
  // hold the start 3, 0..4 does.
  size_t cursor = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(holds_start(starts, cursor, c.range), c.holds) << c.range.start << ".." << c.range.end;
  }
}

}  // namespace
}  // namespace velin::rules::reflow_parentheses
