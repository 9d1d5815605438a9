/*
 * Checks the width arithmetic, the line-fit walk and the merged edit list on small literal texts
 * whose byte offsets can be counted by hand. Most tests are tables: each row names one boundary,
 * and the loop puts that name in the failure output. The width tests pass hand-sorted edit lists
 * directly, while the `Forecast` tests build a list by merging and then feed it to the same
 * measurement. Two tests parse their source first, since they need a `SourceContext`.
 */
#include "source/edit/edit_widths.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/edit/forecast.h"

namespace velin::primitives::edit {
namespace {

// Gives the parsed fixture by value. `ADD_FAILURE` only records the failure and lets the function
// run on, so the abort is what stops a fixture without a context from reaching the return.
source::SourceContext parsed_context(std::string text) {
  auto ctx = source::parse_source(std::move(text), "<source>", source::SourceKind::kPython, {});
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

TEST(EditWidths, WidthRemovedByEdits) {
  //                        0123456789012345
  const std::string text = "x = foo(a,  b)\n";
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    uint32_t a, b;
    int64_t expected;
  };
  // The span ends at 14, just before the line break at byte 14, so the deletion of [12, 15)
  // crosses b and gives 0 while [12, 14) ends on b and gives 2. The wide replacement trades the
  // one-column "a" for a two-column character: 1 - 2 = -1. In the row with three deletions and
  // expected 2, [4, 6) counts 2, [5, 10) is skipped but moves the covered end to 10, and so [8, 9)
  // is skipped as well; a third deletion starting at 10 counts again and gives 3.
  const Case cases[] = {
      {"no edits", {}, 0, 14, 0},
      {"deletion inside", {Edit::deletion(TextRange(10, 11))}, 0, 14, 1},
      {"replacement narrows", {Edit::replacement(TextRange(4, 7), "f")}, 0, 14, 2},
      {"insertion widens", {Edit::insertion(8, "  ")}, 0, 14, -2},
      {"insertion at a is left out", {Edit::insertion(4, "zz")}, 4, 14, 0},
      {"insertion at b is left out", {Edit::insertion(14, "zz")}, 4, 14, 0},
      {"edit reaching past b is left out", {Edit::deletion(TextRange(12, 15))}, 0, 14, 0},
      {"edit before a is left out", {Edit::deletion(TextRange(0, 2))}, 2, 14, 0},
      {"wide replacement", {Edit::replacement(TextRange(8, 9), "\xE4\xB8\xAD")}, 0, 14, -1},
      {"overlapping second edit is skipped",
       {Edit::deletion(TextRange(4, 8)), Edit::deletion(TextRange(6, 9))}, 0, 14, 4},
      {"an edit a skipped one overlaps is skipped too",
       {Edit::deletion(TextRange(4, 6)), Edit::deletion(TextRange(5, 10)), Edit::deletion(TextRange(8, 9))}, 0, 14,
       2},
      {"an edit after the skipped one counts",
       {Edit::deletion(TextRange(4, 6)), Edit::deletion(TextRange(5, 10)), Edit::deletion(TextRange(10, 11))}, 0,
       14, 3},
      {"insertion one byte in from a counts", {Edit::insertion(5, "zz")}, 4, 14, -2},
      {"insertion one byte in from b counts", {Edit::insertion(13, "zz")}, 4, 14, -2},
      {"edit straddling a is left out", {Edit::deletion(TextRange(3, 6))}, 4, 14, 0},
      {"edit ending exactly at b counts", {Edit::deletion(TextRange(12, 14))}, 4, 14, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(width_removed_by_edits(text, c.edits, c.a, c.b), c.expected);
  }
}

TEST(EditWidths, SpanWidthAfterEdits) {
  const std::string text = "abcdef\n";
  // Removes "bcde": 6 - 4 = 2.
  std::vector<Edit> shrink = {Edit::deletion(TextRange(1, 5))};
  EXPECT_EQ(source_span_width_after_edits(text, shrink, 0, 6), 2u);
  // One column becomes three, so the removed width is 1 - 3 = -2 and the span grows to 6 + 2 = 8.
  std::vector<Edit> grow = {Edit::replacement(TextRange(1, 2), "xyz")};
  EXPECT_EQ(source_span_width_after_edits(text, grow, 0, 6), 8u);
  std::vector<Edit> all = {Edit::deletion(TextRange(0, 6))};
  EXPECT_EQ(source_span_width_after_edits(text, all, 0, 6), 0u);
}

TEST(EditWidths, SpanWidthAfterPendingEdits) {
  //                        0         1         2
  //                        0123456789012345678901234
  const std::string text = "y = f(a,  b) + '%s' % (c,)\n";
  // Present in `forecast` but not in `rewrites`, so the result shows which of the two lists was
  // used.
  const Edit padding = Edit::deletion(TextRange(8, 9));  // one of the two spaces after ","
  const Edit fstring = Edit::replacement(TextRange(15, 26), "f'{c}-longer'");
  const std::vector<Edit> forecast = {padding, fstring};
  const std::vector<Edit> rewrites = {fstring};
  struct Case {
    const char* name;
    std::string rendered;
    uint32_t start, end;
    size_t expected;
  };
  // The span [4, 12) is 8 columns as written, and the padding deletion brings it to 7. The text
  // re-rendered as "f(a, b)" is 7 columns already; taking the padding off again would give 6. The
  // conversion replaces 11 columns with 13, so the fourth row gives 11 + 2 = 13.
  const Case cases[] = {
      {"the span as written meets every pending edit", "f(a,  b)", 4, 12, 7},
      {"a re-rendered span meets the rewrites only", "f(a, b)", 4, 12, 7},
      {"one space more is a re-rendering too", "f(a,   b)", 4, 12, 9},
      {"a longer f-string widens the span", "'%s' % (c,)", 15, 26, 13},
      {"nothing pending outside the edits", "y", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(span_width_after_edits(rewrites, text, forecast, c.rendered, c.start, c.end), c.expected);
  }
  // The rendering equal to the span counts the padding deletion; a re-rendering does not.
  const std::vector<Edit> only_padding = {padding};
  EXPECT_EQ(span_width_after_edits({}, text, only_padding, "f(a,  b)", 4, 12), 7u);
  // The trailing space makes the rendering differ from the span, so the empty rewrite list applies
  // and all 9 columns stay.
  EXPECT_EQ(span_width_after_edits({}, text, only_padding, "f(a,  b) ", 4, 12), 9u);
}

TEST(EditWidths, WidthLessRemovedSaturates) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  EXPECT_EQ(width_less_removed(5, 2), 3u);
  EXPECT_EQ(width_less_removed(5, 5), 0u);
  EXPECT_EQ(width_less_removed(5, 9), 0u);
  EXPECT_EQ(width_less_removed(5, -3), 8u);
  // Adding 3 to kMax - 1 would wrap to 1; the result stays at the maximum instead.
  EXPECT_EQ(width_less_removed(kMax - 1, -3), kMax);
  // The magnitude of the lowest int64_t is 2^63, which is added in full without saturating.
  EXPECT_EQ(width_less_removed(3, std::numeric_limits<int64_t>::min()), 3u + (uint64_t{1} << 63));
  // A removal wider than the text gives 0, never a wrapped width.
  const std::string text = "ab\n";
  const std::vector<Edit> wide = {Edit::replacement(TextRange(0, 2), "")};
  EXPECT_EQ(source_span_width_after_edits(text, wide, 0, 2), 0u);
  EXPECT_EQ(span_width_after_edits({}, text, wide, "ab", 0, 2), 0u);
}

TEST(Forecast, MergesByStartWithConversionsFirst) {
  const std::vector<Edit> fstrings = {Edit::replacement(TextRange(4, 9), "f'{a}'"),
                                      Edit::replacement(TextRange(20, 30), "f'{b}'")};
  // The deletion at 4 shares its start with the first conversion and the one at 25 lies inside the
  // second, so the merge meets both a tie and an overlap.
  const std::vector<Edit> stranded = {Edit::deletion(TextRange(2, 3)), Edit::deletion(TextRange(4, 5)),
                                      Edit::deletion(TextRange(25, 26))};
  Forecast forecast = Forecast::merge(fstrings, stranded);
  EXPECT_FALSE(forecast.borrows());
  // On the shared start 4 the conversion precedes the deletion. That order decides the measurement
  // below, where the first of two overlapping edits counts.
  const std::vector<Edit> expected = {stranded[0], fstrings[0], stranded[1], fstrings[1], stranded[2]};
  EXPECT_EQ(std::vector<Edit>(forecast.edits().begin(), forecast.edits().end()), expected);

  // Overlapping edits both stay; the measurement counts the first.
  const std::string text(40, 'x');
  // The lone deletion gives 1, and the conversions replace 5 and 10 columns with 6 each, so the
  // sum is 1 - 1 + 4 = 4. The deletions at 4 and 25 start inside text already covered and add
  // nothing.
  EXPECT_EQ(width_removed_by_edits(text, forecast.edits(), 0, 40), 1 + (5 - 6) + (10 - 6));

  // The merged list is owned by the `Forecast`, so it has to move along with it.
  Forecast moved = std::move(forecast);
  EXPECT_EQ(moved.edits().size(), 5u);
}

TEST(Forecast, BorrowsTheStrandedListWithoutConversions) {
  const std::vector<Edit> stranded = {Edit::deletion(TextRange(2, 3))};
  Forecast forecast = Forecast::merge({}, stranded);
  EXPECT_TRUE(forecast.borrows());
  // The same data pointer proves that the deletions were borrowed, not copied; `stranded` must
  // therefore stay alive while `forecast` is read.
  EXPECT_EQ(forecast.edits().data(), stranded.data());
  EXPECT_TRUE(Forecast::merge({}, {}).edits().empty());
  EXPECT_TRUE(Forecast().edits().empty());
}

TEST(EditWidths, OneLineCollection) {
  struct Case {
    const char* name;
    std::string source;
    bool expands_literals;
    bool expected;
  };
  // The bare tuple has two elements but no parentheses, and the call has brackets but is no
  // collection, so neither qualifies. The rows over two lines differ only in their line ending,
  // and both are turned down.
  const Case cases[] = {
      {"two-element list", "x = [a, b]\n", true, true},
      {"switch off", "x = [a, b]\n", false, false},
      {"one-element list", "x = [a]\n", true, false},
      {"one-entry dict", "x = {a: 1}\n", true, true},
      {"parenthesized tuple", "x = (a, b)\n", true, true},
      {"bare tuple", "x = a, b\n", true, false},
      {"spans two lines", "x = [a,\n     b]\n", true, false},
      {"spans two lines with crlf", "x = [a,\r\n     b]\r\n", true, false},
      {"holds a comment", "x = [a,  # note\n     b]\n", true, false},
      {"a call is not a collection", "x = f(a, b)\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parsed_context(c.source);
    // Each source has to start with an assignment, whose right-hand side is the expression under
    // test.
    const syntax::Expr& value = *ctx.module().body[0]->as<syntax::StmtAssign>().value;
    EXPECT_EQ(is_one_line_collection(c.expands_literals, ctx, value), c.expected);
  }
}

TEST(EditWidths, EditedLinesFit) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t start, end;
    std::vector<Edit> edits;
    size_t budget;
    bool expected;
  };
  // Budgets sit right at the edge. The middle line between the lone carriage returns is 20 columns
  // wide, so it fits 20 and fails 19. The inserted "\r\n" cuts "abcdef" into two lines of 3, which
  // fit although the unedited line would not. In the row starting at byte 7 only "ab" is measured,
  // not the wider line before it.
  const Case cases[] = {
      {"empty text", "", 0, 0, {}, 0, true},
      {"fits", "abc\ndef\n", 0, 5, {}, 3, true},
      {"second line too wide", "abc\ndefg\n", 0, 5, {}, 3, false},
      {"edit makes it fit", "abc\ndefg\n", 0, 5, {Edit::deletion(TextRange(4, 5))}, 3, true},
      {"edit makes it too wide", "abc\nd\n", 0, 4, {Edit::insertion(1, "xx")}, 3, false},
      {"edit splits a line", "abcdef\n", 0, 3, {Edit::insertion(3, "\r\n")}, 3, true},
      {"lines outside the range do not count", "abcdef\nab\n", 7, 8, {}, 2, true},
      {"crlf", "ab\r\ncd\r\n", 0, 5, {}, 2, true},
      {"wide characters", "\xE4\xB8\xAD\xE6\x96\x87\n", 0, 1, {}, 3, false},
      {"tab counts one", "\tab\n", 0, 1, {}, 3, true},
      {"lone carriage returns", "ab\rcdefghijklmnopqrstuv\rx\n", 0, 25, {}, 20, true},
      {"a long line between lone carriage returns", "ab\rcdefghijklmnopqrstuv\rx\n", 0, 25, {}, 19, false},
      {"a long last line without a break", "ab\ncdefghijklmnopqrstuvw", 0, 4, {}, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edited_lines_fit(c.text, c.start, c.end, c.edits, c.budget), c.expected);
  }
}

// The overloads taking a context must agree with the text ones: 14 columns less one deleted space
// are 13, so the line fits a budget of 13 only with the edit.
TEST(EditWidths, OverTheModel) {
  source::SourceContext ctx = parsed_context("x = foo(a,  b)\n");
  std::vector<Edit> edits = {Edit::deletion(TextRange(10, 11))};
  EXPECT_EQ(width_removed_by_edits(ctx, edits, 0, 14), 1);
  EXPECT_EQ(source_span_width_after_edits(ctx, edits, 0, 14), 13u);
  EXPECT_TRUE(edited_lines_fit(ctx, 0, 14, edits, 13));
  EXPECT_FALSE(edited_lines_fit(ctx, 0, 14, {}, 13));
}

}  // namespace
}  // namespace velin::primitives::edit
