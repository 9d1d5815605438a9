// Row widths as they will stand after later passes, the forecast of width changes, and the
// padding writers over parsed snippets.
#include "rule_primitives/aligner/emit.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/aligner/plan.h"
#include "rule_primitives/aligner/test_members.h"
#include "rule_primitives/pending/pending_edits.h"
#include "source/facet.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::aligner {
namespace {

using config::MaxShift;
using edit::Edit;
using source::SourceContext;
using source::reparse::testing::parse_or_die;
using testing::offset_of;

// The member at the first `anchor` at or after `from`, with the whitespace after the anchor as
// its tail when `with_tail`.
AlignMember at(const SourceContext& ctx, std::string_view anchor, size_t from = 0, bool with_tail = false) {
  // The member is measured with a default `Stranding{}`, whatever cap a test later passes.
  // Stranded edits therefore enter through the row measurements under test and not through the
  // member itself.
  uint32_t at = offset_of(ctx, anchor, from);
  AlignMember m = measure_member(ctx, at, Stranding{});
  if (with_tail) {
    std::string_view text = ctx.text();
    uint32_t end = at + static_cast<uint32_t>(anchor.size());
    uint32_t value = static_cast<uint32_t>(text.find_first_not_of(" \t\f\n\r", end));
    // Line breaks count as blanks here, so a value on the next line gives a tail that crosses
    // lines, which `one_line_tail` then refuses. When the value follows the anchor directly the
    // tail is empty but still present, and a one-line empty tail gains a space. Some non-blank
    // text must follow the anchor, or the search finds no end for the range.
    m.tail = TextRange(end, value);
  }
  return m;
}

// With the defaults a cap limits the line length and nothing else, so a test switches on comment
// settling or stranding one at a time and sees what each adds to a row.
Cap cap_of(size_t line_length, comments::Settling settling = {}, bool stranding = false) {
  return Cap{.line_length = line_length, .settling = settling, .stranding = Stranding{.enabled = stranding}};
}

AlignSettings settings_of(std::optional<Cap> cap, size_t buffer = 1, bool strip = false,
                          MaxShift shift = MaxShift::capped(16)) {
  AlignSettings s;
  s.buffer = buffer;
  s.cap = cap;
  s.max_shift = shift;
  s.strip_singleton = strip;
  return s;
}

TEST(AlignedRowWidth, SettledCommentStrandedPaddingAndTail) {
  //                0123456789012345
  std::string text = "x  =  f( a )  #c\n";
  SourceContext ctx = parse_or_die(text);
  AlignMember m = at(ctx, "=", 0, true);
  ASSERT_EQ(m.gap, TextRange(1, 3));
  ASSERT_EQ(m.tail, TextRange(4, 6));
  const comments::Settling both{.gap = rules::RuleId::kAlignComments, .opener = rules::RuleId::kNormalizeCommentSpacing};
  // strip-stranded-padding will delete the blanks inside "( a )" and, in this table, one tail blank.
  pending::StrandedAnalysis stranded;
  // The first edit lies inside the tail (4, 6). The whole line already loses that blank, and the
  // tail is then taken off at its full width of 2, so `row_parts` lowers `less` from the gap's 2
  // to 1; otherwise the blank would be subtracted twice.
  stranded.edits = {Edit::deletion(TextRange(4, 5)), Edit::deletion(TextRange(8, 9)), Edit::deletion(TextRange(10, 11))};
  // The analysis is stored under the enabled `Stranding`, the key that `carried_stranded` gets
  // from a cap built with stranding on. The case without stranding must come out as if this table
  // did not exist.
  ASSERT_TRUE(source::put_facet<pending::StrandedAnalysis>(ctx, Stranding{.enabled = true}, stranded));

  struct Case {
    const char* name;
    Cap cap;
    std::optional<size_t> explicit_width;
    size_t expected;
  };
  // The first case in the code's order: 16 columns less 3 stranded blanks is 13, and the comment's
  // shift is -1 because `#c` grows, giving 14. Taking off `less` of 1 leaves 13, and swapping the
  // tail's 2 columns for 1 leaves 12. In the last case 1 - 1 is 0, then 0 - 2 + 1 is negative and
  // is raised to 0.
  const Case cases[] = {
      // "x= f(a)  # c": 16 - gap 2 - padding 3 + tail's own 1 + settled "# c" 1, then tail "  " -> " "
      {"whole line, everything settles", cap_of(88, both, true), std::nullopt, 12},
      // "x= f( a )  #c"
      {"no stranding, no settling", cap_of(88), std::nullopt, 13},
      // "x= f(a)  #c"
      {"stranding only", cap_of(88, {}, true), std::nullopt, 11},
      // explicit 10: less the gap, no comment shift; the span [0, 3) holds no padding, the tail's
      // own padding still counts back in
      {"explicit width", cap_of(88, both, true), 10, 8},
      {"clamped at 0", cap_of(88, both, true), 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(aligned_row_width(ctx, m, c.cap, c.explicit_width), c.expected) << c.name;
  }
}

// An `ExplicitRowWidth` folds all that does not depend on the explicit width into one sum. For the
// first member with stranding on, `less` is 1 and the tail is 2, so 40 gives 40 - 1 - 2 + 1 = 38,
// just as a full measurement does.
TEST(CollectRowWidths, ExplicitRowsAgreeWithAlignedRowWidth) {
  // Members with a one-line tail (its padding stripped), without a tail, and with a tail across
  // lines; stranded edits before, inside and after the gaps.
  std::string text = "x  =  f( a )  #c\nyy = ( b )\nz = (\n  c)\n";
  SourceContext ctx = parse_or_die(text);
  pending::StrandedAnalysis stranded;
  // The edits must stand in rising start order, since `collect_row_widths` finds each member's
  // first nearby edit by stepping and binary search.
  stranded.edits = {Edit::deletion(TextRange(4, 5)), Edit::deletion(TextRange(8, 9)), Edit::deletion(TextRange(10, 11)),
                    Edit::deletion(TextRange(23, 24)), Edit::deletion(TextRange(25, 26))};
  ASSERT_TRUE(source::put_facet<pending::StrandedAnalysis>(ctx, Stranding{.enabled = true}, stranded));
  AlignMember across = at(ctx, "=", 28);
  across.tail = TextRange(31, 34);  // " (\n": never one space
  const std::vector<AlignMember> members{at(ctx, "=", 0, true), at(ctx, "=", 17), across};
  for (const Cap& cap : {cap_of(88), cap_of(88, {}, true)}) {
    std::vector<ExplicitRowWidth> explicit_rows;
    // No explicit widths are passed, so `rows` measures whole lines, while `explicit_rows` still
    // receives the parts that answer for an explicit width. Both results come from one pass and
    // are checked separately below.
    const std::vector<RowWidth> rows = collect_row_widths(ctx, members, cap, {}, {}, &explicit_rows);
    ASSERT_EQ(explicit_rows.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(rows[i].width, aligned_row_width(ctx, members[i], cap, std::nullopt)) << i;
      // The widths 0 and 1 drive the subtraction below zero for some members, so the clamping has
      // to agree as well as the plain sums.
      for (size_t width : {0, 1, 3, 10, 40}) {
        EXPECT_EQ(explicit_rows[i](width), aligned_row_width(ctx, members[i], cap, width)) << i << " at " << width;
      }
    }
  }
}

TEST(CollectRowWidths, MembersInAnyOrderMeasureAsAlone) {
  // Twelve lines, stranded padding on every other one (inside "( a )", and a tail blank on some),
  // and row shifts on every line: a group's rows, whatever the order of its members and however
  // far apart they stand, are the rows each member gets measured alone.
  std::string text;
  std::vector<Edit> edits;
  for (int i = 0; i < 12; ++i) {
    const std::string line = "v" + std::to_string(i) + (i % 2 == 0 ? " =  ( a )  #c\n" : " = b\n");
    const uint32_t eq = static_cast<uint32_t>(text.size() + line.find('='));
    // Odd lines have no parenthesis, so `open` means something on even lines alone and is read
    // only in the branch for them.
    const uint32_t open = static_cast<uint32_t>(text.size() + line.find('('));
    text += line;
    if (i % 2 == 0) {
      if (i % 4 == 0) edits.push_back(Edit::deletion(TextRange(eq + 1, eq + 2)));
      // Within a line the tail edit goes in before the two parenthesis edits, and lines are built
      // from the top, which keeps the list sorted by start as the cursor over it requires.
      edits.push_back(Edit::deletion(TextRange(open + 1, open + 2)));
      edits.push_back(Edit::deletion(TextRange(open + 3, open + 4)));
    }
  }
  SourceContext ctx = parse_or_die(text);
  pending::StrandedAnalysis stranded;
  stranded.edits = edits;
  ASSERT_TRUE(source::put_facet<pending::StrandedAnalysis>(ctx, Stranding{.enabled = true}, stranded));
  std::vector<AlignMember> in_order;
  std::vector<RowShift> shifts;
  for (size_t from = 0; (from = text.find('=', from)) != std::string::npos; ++from) {
    in_order.push_back(at(ctx, "=", from, true));
    const uint32_t line = in_order.back().line_start;
    // The empty range at the line's start differs from the member's gap, so the shift counts as
    // made by another gap. Taking the line start modulo 3 gives neighbouring lines different
    // shifts, so a cursor that stopped on the wrong line would show in the width.
    shifts.push_back(
        {.gap = TextRange(line, line), .line_start = line, .shift = static_cast<int64_t>(line % 3)});
  }
  ASSERT_EQ(in_order.size(), 12u);
  const comments::Settling both{.gap = rules::RuleId::kAlignComments,
                                .opener = rules::RuleId::kNormalizeCommentSpacing};
  // Each order strains `SortedCursor` differently. Rising keys use its short steps, falling keys
  // make it start again from the front, the jump from member 0 to 11 passes the four steps and
  // goes on to the binary search, and a repeated member must find the same position twice.
  const std::vector<size_t> orders[] = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
      {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
      {0, 11, 1, 10, 2, 2, 9, 3, 8},
      {0, 7, 11, 4, 4, 5},
  };
  for (const Cap& cap : {cap_of(88), cap_of(88, {}, true), cap_of(88, both, true)}) {
    for (const std::vector<size_t>& order : orders) {
      std::vector<AlignMember> members;
      for (size_t i : order)
        members.push_back(in_order[i]);
      std::vector<ExplicitRowWidth> explicit_rows;
      const std::vector<RowWidth> rows = collect_row_widths(ctx, members, cap, {}, shifts, &explicit_rows);
      ASSERT_EQ(rows.size(), members.size());
      for (size_t i = 0; i < members.size(); ++i) {
        std::vector<ExplicitRowWidth> alone_rows;
        const std::span<const AlignMember> alone(&members[i], 1);
        // A group of one starts with fresh cursors, so its result cannot depend on any earlier
        // member. That makes it the reference for the same member inside a larger group.
        EXPECT_EQ(rows[i], collect_row_widths(ctx, alone, cap, {}, shifts, &alone_rows)[0]) << order[i];
        for (size_t width : {0, 2, 9})
          EXPECT_EQ(explicit_rows[i](width), alone_rows[0](width)) << order[i];
        // Without row shifts nothing is added after the measurement, so the group function must
        // equal `aligned_row_width`, which does its own search for the line's comments and is
        // handed the full edit list.
        EXPECT_EQ(collect_row_widths(ctx, alone, cap, {}, {})[0].width,
                  aligned_row_width(ctx, members[i], cap, std::nullopt))
            << order[i];
      }
    }
  }
}

TEST(AlignedRowWidth, TailWithLineBreakStays) {
  // The value stands on the next line, so the tail holds a line break. Counting it as one space
  // would forecast a joined line that no edit here produces.
  SourceContext ctx = parse_or_die("f(a=\n    1)\n");
  AlignMember m = at(ctx, "=", 0, true);
  ASSERT_EQ(m.tail, TextRange(4, 9));
  EXPECT_EQ(aligned_row_width(ctx, m, cap_of(88), std::nullopt), 4u);  // "f(a=", no tail counted
  // `collect_tails` applies the same one-line test as the measurement, so the forecast and the
  // written edits agree on which tails shrink.
  EXPECT_TRUE(collect_tails(ctx, std::vector<AlignMember>{m}).empty());
}

TEST(CollectRowWidths, OtherShiftsOnTheLineCount) {
  SourceContext ctx = parse_or_die("x = 1  # a\nyy = 2\n");
  std::vector<AlignMember> members{at(ctx, "="), at(ctx, "=", 3)};
  uint32_t second_line = offset_of(ctx, "yy");
  // The list is sorted by line start because the cursor seeks the first shift of a line and then
  // reads on while the line start matches. Gaps are compared as whole ranges: (1, 1) begins where
  // the member's own gap (1, 2) does, yet it counts as another gap.
  std::vector<RowShift> shifts{
      {.gap = members[0].gap, .line_start = 0, .shift = 5},                // its own gap: not counted
      {.gap = TextRange(5, 7), .line_start = 0, .shift = 2},               // the comment's gap
      {.gap = TextRange(1, 1), .line_start = 0, .shift = -1},
      {.gap = TextRange(second_line, second_line), .line_start = second_line, .shift = -20},
  };
  std::vector<RowWidth> rows = collect_row_widths(ctx, members, cap_of(88), {}, shifts);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (RowWidth{std::nullopt, 9 + 2 - 1}));
  // `yy = 2` is 5 columns without its gap, and a shift of -20 would take it to -15. The sum stops
  // at 0 and does not wrap round to a huge unsigned width.
  EXPECT_EQ(rows[1], (RowWidth{std::nullopt, 0})) << "saturates at 0";
  // One explicit width for two members is allowed: it applies by position, and a member past the
  // end of the list has its whole line measured. For the first member 4 less its gap of 1 gives 3.
  std::vector<size_t> explicit_widths{4};
  EXPECT_EQ(collect_row_widths(ctx, members, cap_of(88), explicit_widths, {})[0].width, 3u);
}

TEST(PlanGroupColumns, AlignableOrAlone) {
  SourceContext ctx = parse_or_die("if a:\n    x = 1\n    yyy = 2\n");
  std::vector<AlignMember> members{at(ctx, "="), at(ctx, "=", offset_of(ctx, "yyy"))};
  // Both anchors land at indent 4 + widest compact width 3 + buffer 1 = 8. Without alignment, `x`
  // stays at 4 + 1 + 1 = 6, and under `strip_singleton` the buffer drops out as well.
  EXPECT_EQ(plan_group_columns(ctx, members, settings_of(cap_of(88)), {}, {}, true), (std::vector<size_t>{8, 8}));
  EXPECT_EQ(plan_group_columns(ctx, members, settings_of(std::nullopt), {}, {}, false), (std::vector<size_t>{6, 8}));
  EXPECT_EQ(plan_group_columns(ctx, members, settings_of(std::nullopt, 1, true), {}, {}, false),
            (std::vector<size_t>{5, 7}));
  // Too narrow a budget for padding "x" (8 + 2 + 1 > 10): each stands alone.
  EXPECT_EQ(plan_group_columns(ctx, members, settings_of(cap_of(11)), {}, {}, true), (std::vector<size_t>{8, 8}));
  // Both padded rows come to 11 columns: `x` as 8 + 2 + 1 and `yyy` as 10 + 0 + 1. A cap of 11
  // therefore still holds them, and one column less splits the run.
  EXPECT_EQ(plan_group_columns(ctx, members, settings_of(cap_of(10)), {}, {}, true), (std::vector<size_t>{6, 8}));
}

TEST(RowsMayMatter, WhenNotThePlanWithoutRowsIsThePlanWithThem) {
  struct Case {
    const char* name;
    std::string text;
    AlignSettings settings;
    std::vector<RowShift> shifts;
    // The two predicates differ when all members share one compact width and shift. Unless
    // `strip_singleton` is set, splitting such a group changes no gap, so the rows cannot matter
    // even where the cap of 5 is clearly passed.
    bool may_matter;
    bool fit;  // `rows_fit_unmeasured`: it makes no exception for one compact width
  };
  const std::string pair = "a = 12\nbbb = 2\n";
  const std::string same_width = "x = 1\ny = 2\n";
  const Case cases[] = {
      {"short rows under a wide cap", pair, settings_of(cap_of(88)), {}, false, true},
      // "a = 12": 6 bytes and 4 more, padded by 2, with a buffer of 1: 13 columns at most.
      {"rows that fit the cap exactly", pair, settings_of(cap_of(13)), {}, false, true},
      {"a row that may pass the cap", pair, settings_of(cap_of(12)), {}, true, false},
      {"a widening shift of another gap on the line",
       pair,
       settings_of(cap_of(13)),
       {{.gap = TextRange(4, 4), .line_start = 0, .shift = 6}},
       true,
       false},
      {"a narrowing shift of another gap on the line",
       pair,
       settings_of(cap_of(13)),
       {{.gap = TextRange(4, 4), .line_start = 0, .shift = -6}},
       false,
       true},
      {"one compact width under a narrow cap", same_width, settings_of(cap_of(5)), {}, false, false},
      {"one compact width under a wide cap", same_width, settings_of(cap_of(10)), {}, false, true},
      {"one compact width when a lone member strips its buffer",
       same_width,
       settings_of(cap_of(5), 1, true),
       {},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext ctx = parse_or_die(c.text);
    std::vector<AlignMember> members{at(ctx, "="), at(ctx, "=", offset_of(ctx, "\n") + 1)};
    ASSERT_EQ(rows_may_matter(ctx, members, c.settings, c.shifts), c.may_matter);
    ASSERT_EQ(rows_fit_unmeasured(ctx, members, c.settings, c.shifts), c.fit);
    const std::vector<RowWidth> rows = collect_row_widths(ctx, members, *c.settings.cap, {}, c.shifts);
    const std::vector<size_t> with_rows =
        collect_row_columns(members, plan_columns(members, rows, c.settings), c.settings);
    const std::vector<size_t> without_rows =
        collect_row_columns(members, plan_columns(members, {}, c.settings), c.settings);
    // The promise runs one way. The bound is generous: under the cap of 12, `a = 12` really needs
    // 5 + 2 + 1 = 8 columns, yet its bound is 13 and the answer is "may matter". The plans may
    // still agree there, so nothing is asserted about such a case.
    if (!c.may_matter || c.fit) {
      EXPECT_EQ(with_rows, without_rows);
    }
  }
}

TEST(MeasureShiftedRows, InsertsOrOverwritesPerLine) {
  SourceContext ctx = parse_or_die("x =  1\nyyy\t= 2\n");
  std::vector<AlignMember> members{at(ctx, "=", 0, true), at(ctx, "=", 5, true)};
  std::vector<size_t> columns{4, 4};
  // The map starts with an outdated entry on the first member's line, which must be replaced and
  // not added to, and with one at 500, where no member's line starts, which must survive.
  std::map<uint32_t, AlignmentShift> forecast{{0, {.width_change = 99, .more_follow = false}}, {500, {}}};
  measure_shifted_rows(ctx, members, columns, forecast);
  uint32_t second = offset_of(ctx, "yyy");
  // x: 4 - 0 - 1 - 1 (gap) + (1 - 2) (tail "  ") = 1;  yyy: 4 - 3 - 1 + 0 = 0
  EXPECT_EQ(forecast.at(0), (AlignmentShift{1, true}));
  EXPECT_EQ(forecast.at(second), (AlignmentShift{0, false}));
  EXPECT_EQ(forecast.size(), 3u) << "other entries stay";
}

// The walker keeps the address of `model`, so `model` has to be declared first to be built first.
// A `Written` must also stay where it was constructed, since a copied or moved walker would still
// point into the old object.
struct Written {
  SourceContext model;
  AlignWalker walker;
  explicit Written(std::string text, AlignSettings settings)
      : model(parse_or_die(std::move(text))), walker{.settings = settings, .context = &model} {}
};

std::vector<std::vector<Edit>> fixes(const Written& w) { return w.walker.fixes; }

TEST(Writers, PadToColumn) {
  struct Case {
    const char* name;
    std::string text;
    AlignSettings settings;
    // An absent string stands for a deletion, which is what a planned count of 0 produces;
    // otherwise the string is the run of spaces that replaces the whole range.
    std::vector<std::pair<TextRange, std::optional<std::string>>> expected;
  };
  // Gaps are judged by their characters and not by their width, so the tab in the first case is
  // replaced although it is one character for one planned space. In the form feed case `x` needs 4
  // + 1 - 1 = 4 spaces, and the old three characters are replaced in one edit. Under `no_shift`
  // the two rows stand alone, and `strip_singleton` then takes their buffer away.
  const Case cases[] = {
      {"a tab planned as one space becomes one space",
       "xx\t= 1\ny  = 2\n",
       settings_of(cap_of(88)),
       {{TextRange(2, 3), " "}}},
      {"gaps already planned: nothing", "xx = 1\ny  = 2\n", settings_of(cap_of(88)), {}},
      {"strip_singleton deletes a singleton's gap",
       "x   = 1\ny= 2\n",
       settings_of(std::nullopt, 2, true, MaxShift::no_shift()),
       {{TextRange(1, 4), std::nullopt}}},
      {"form feed and spaces become the planned count",
       "x \f = 1\nyyyy = 2\n",
       settings_of(std::nullopt),
       {{TextRange(1, 4), "    "}}},
      // "a = 1234567890" is 14 wide; padded by 2 with a buffer of 1 it needs 16 columns.
      {"a row that reaches the cap once padded joins",
       "a = 1234567890\nbbb = 2\n",
       settings_of(cap_of(16)),
       {{TextRange(1, 2), "   "}}},
      {"a row one column past the cap once padded stands alone",
       "a = 1234567890\nbbb = 2\n",
       settings_of(cap_of(15)),
       {}},
      {"rows well inside the cap align",
       "a = 1234567890\nbbb = 2\n",
       settings_of(cap_of(40)),
       {{TextRange(1, 2), "   "}}},
      {"one width on rows past the cap: every gap gets the buffer",
       "ab  = 1  # past the cap\ncd= 2\n",
       settings_of(cap_of(10)),
       {{TextRange(2, 4), " "}, {TextRange(26, 26), " "}}},
      // "ab = 123456" is 10 wide without its gap: it fits the cap only without the buffer.
      {"one width and a row at the cap: each row keeps the buffer",
       "ab = 123456\ncd = 2\n",
       settings_of(cap_of(10)),
       {}},
      {"one width under strip_singleton: a row at the cap stands alone, so both lose their gaps",
       "ab = 123456\ncd = 2\n",
       settings_of(cap_of(10), 1, true),
       {{TextRange(2, 3), std::nullopt}, {TextRange(14, 15), std::nullopt}}},
  };
  for (const Case& c : cases) {
    SourceContext ctx = parse_or_die(c.text);
    // The second search starts at the first line break, so a further anchor on the first line
    // could not be picked by mistake.
    std::vector<AlignMember> members{at(ctx, "="), at(ctx, "=", ctx.text().find('\n'))};
    std::vector<Edit> edits = pad_to_column(ctx, members, c.settings, {});
    std::vector<std::pair<TextRange, std::optional<std::string>>> got;
    for (const Edit& e : edits) got.emplace_back(e.range, e.content);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(Writers, PadToColumnCountsWideningShiftsTowardTheCap) {
  // "a = 12" is 5 wide without its gap: padded by 2 with a buffer of 1 it fits 13 columns, unless
  // another gap of its line widens it by 6.
  SourceContext ctx = parse_or_die("a = 12\nbbb = 2\n");
  std::vector<AlignMember> members{at(ctx, "="), at(ctx, "=", offset_of(ctx, "bbb"))};
  std::vector<Edit> aligned = pad_to_column(ctx, members, settings_of(cap_of(13)), {});
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(aligned[0].range, TextRange(1, 2));
  std::vector<RowShift> widened{{.gap = TextRange(4, 4), .line_start = 0, .shift = 6}};
  // With the other gap's 6 columns the row needs 5 + 2 + 1 + 6 = 14, one past the cap. Both rows
  // then stand alone with the single space they already have, so no edit results.
  EXPECT_TRUE(pad_to_column(ctx, members, settings_of(cap_of(13)), widened).empty());
  // The member's own gap is about to be rewritten to the planned count, so a shift recorded for it
  // would be counted on top of the padding that replaces it.
  std::vector<RowShift> own_gap{{.gap = members[0].gap, .line_start = 0, .shift = 6}};
  EXPECT_EQ(pad_to_column(ctx, members, settings_of(cap_of(13)), own_gap).size(), 1u)
      << "its own gap is not counted";
}

// `x` already has the 2 spaces and `yy` the 1 space that the plan asks for, and both tails are
// single spaces. With no edits, `record_run_edits` returns early, so the walker does not collect
// an empty fix.
TEST(Writers, AlignedRunWithOneSpaceTailsGivesNoFix) {
  Written w("x  = 1\nyy = 2\n", settings_of(cap_of(88)));
  std::vector<AlignMember> members{at(w.model, "=", 0, true), at(w.model, "=", 6, true)};
  flush_aligned_run(w.walker, members);
  align_run(w.walker, members);
  EXPECT_TRUE(w.walker.fixes.empty());
  EXPECT_TRUE(w.walker.edits.empty());
}

TEST(Writers, GapsThenTailsAsOneFix) {
  Written w("a:  int\nbb: str\n", settings_of(cap_of(88), 1, true));
  std::vector<AlignMember> members{at(w.model, ":", 0, true), at(w.model, ":", 2, true)};
  flush_aligned_run(w.walker, members);
  ASSERT_EQ(w.walker.fixes.size(), 1u);
  // The fix lists gap edits before tail edits, so its offsets do not rise: 1, 10, 2.
  // `strip_singleton` does not remove the buffer here because the two members share a run: `a`
  // gets 2 + 1 - 1 = 2 spaces and `bb` gets 1.
  EXPECT_EQ(w.walker.fixes[0], (std::vector<Edit>{Edit::insertion(1, "  "), Edit::insertion(10, " "),
                                                  Edit::replacement(TextRange(2, 4), " ")}));
  // The walker's own list holds the same edits sorted by start, so the tail edit at 2 moves ahead
  // of the insertion at 10.
  EXPECT_EQ(w.walker.edits, (std::vector<Edit>{Edit::insertion(1, "  "), Edit::replacement(TextRange(2, 4), " "),
                                               Edit::insertion(10, " ")}));
}

TEST(Writers, GroupOfOne) {
  AlignSettings strip = settings_of(cap_of(88), 2, true);
  Written flushed("x=  1\n", strip);
  // These offsets are reused with `aligned` below, which works because both texts are identical.
  std::vector<AlignMember> one{at(flushed.model, "=", 0, true)};
  flush_aligned_run(flushed.walker, one);
  EXPECT_TRUE(flushed.walker.fixes.empty());

  // align_run writes the buffer, not the singleton's empty gap, for a group that cannot align.
  Written aligned("x=  1\n", strip);
  align_run(aligned.walker, one);
  EXPECT_EQ(fixes(aligned), (std::vector<std::vector<Edit>>{
                                {Edit::insertion(1, "  "), Edit::replacement(TextRange(2, 4), " ")}}));
}

// A walker whose row shifts come from a source asks it once, when the first alignable run is
// padded: a group of one and a file without runs never ask it. The shifts it gives count as
// written ones do.
TEST(Writers, RowShiftsSourceAskedOnceByTheFirstAlignedRun) {
  const std::string text = "x = 1\nyy = 2\n";
  Written single("x = 1\n", settings_of(cap_of(8)));
  int asked = 0;
  // `align_run` asks the walker for its shifts only on the branch that pads to a column. A group
  // of one takes the buffer branch, so this counter has to stay at 0.
  single.walker.row_shifts_source = [&] {
    ++asked;
    return std::vector<RowShift>{};
  };
  align_run(single.walker, std::vector<AlignMember>{at(single.model, "=", 0, true)});
  EXPECT_EQ(asked, 0);

  // The first row is to grow by 3 columns: past the cap of 8 once padded, so it stays apart.
  const auto shifted = [&](Written& w) {
    w.walker.row_shifts_source = [&] {
      ++asked;
      return std::vector<RowShift>{{.gap = TextRange(0, 0), .line_start = 0, .shift = 3}};
    };
  };
  Written lazy(text, settings_of(cap_of(8)));
  shifted(lazy);
  std::vector<AlignMember> members{at(lazy.model, "=", 0, true), at(lazy.model, "=", 6, true)};
  align_run(lazy.walker, members);
  align_run(lazy.walker, members);
  // The second `align_run` must work from the shifts kept by the first. The source is also emptied
  // once it has been asked, which the next check confirms.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(lazy.walker.row_shifts_source);

  Written eager(text, settings_of(cap_of(8)));
  eager.walker.row_shifts = {{.gap = TextRange(0, 0), .line_start = 0, .shift = 3}};
  std::vector<AlignMember> same{at(eager.model, "=", 0, true), at(eager.model, "=", 6, true)};
  align_run(eager.walker, same);
  align_run(eager.walker, same);
  // With the shift, `x` needs 4 + 1 + 1 + 3 = 9 columns against a cap of 8, so both walkers leave
  // the rows apart with their present single spaces. Had one of them ignored the shift, it would
  // have written a second space into the gap of `x`.
  EXPECT_EQ(fixes(lazy), fixes(eager));
}

TEST(Writers, SingleSpaceEdits) {
  SourceContext ctx = parse_or_die("a = ( 1,\t2,  3, 4)\n");
  // The ranges cover a blank that is already right, a tab, two spaces and an empty range. The
  // first yields no edit, and the empty one yields an insertion because replacing nothing with a
  // space is the same edit.
  std::vector<TextRange> ranges{TextRange(5, 6), TextRange(8, 9), TextRange(11, 13), TextRange(14, 14)};
  EXPECT_EQ(single_space_edits(ctx, ranges),
            (std::vector<Edit>{Edit::replacement(TextRange(8, 9), " "), Edit::replacement(TextRange(11, 13), " "),
                               Edit::insertion(14, " ")}));
  // A buffer of 0 must give a deletion and not a replacement with an empty string.
  EXPECT_EQ(pad_gaps_to_buffer(ctx, std::vector<AlignMember>{at(ctx, "=")}, 0),
            (std::vector<Edit>{Edit::deletion(TextRange(1, 2))}));
}

TEST(Writers, RecordRunEditsKeepsStartOrderNewerFirst) {
  Written w("x = 1\n", settings_of(std::nullopt));
  record_run_edits(w.walker, {});
  EXPECT_TRUE(w.walker.fixes.empty());
  record_run_edits(w.walker, {Edit::insertion(3, "a"), Edit::insertion(1, "b")});
  record_run_edits(w.walker, {Edit::insertion(1, "c")});
  // `b` is recorded after `a` but starts earlier, so it goes in front; `c` shares its start with
  // `b` and goes before it as the newer one.
  EXPECT_EQ(w.walker.edits,
            (std::vector<Edit>{Edit::insertion(1, "c"), Edit::insertion(1, "b"), Edit::insertion(3, "a")}));
  // Each call that carries edits files one fix, however many edits it holds, and the empty call
  // files none.
  EXPECT_EQ(w.walker.fixes.size(), 2u);
}

TEST(Writers, SecondGroupOnSharedLinesAlignsOnlyIfMovedAlike) {
  AlignSettings equals = settings_of(cap_of(88));
  AlignSettings comments = settings_of(cap_of(88), 2);
  {
    // `x`'s line widens in front of its comment, `yy`'s does not: the comments keep their spacing.
    Written w("x = 1  # a\nyy = 2  # b\n", equals);
    uint32_t second = offset_of(w.model, "yy");
    flush_aligned_run(w.walker, std::vector<AlignMember>{at(w.model, "="), at(w.model, "=", second)});
    ASSERT_EQ(w.walker.fixes.size(), 1u);
    // The same walker goes on to the comments because the edits recorded for the first group
    // decide whether the second may align. Here `x = 1` gained a column and `yy = 2` did not, so
    // comment gaps planned from the old text would miss a common column.
    w.walker.settings = comments;
    flush_aligned_run(w.walker, std::vector<AlignMember>{at(w.model, "#"), at(w.model, "#", second)});
    EXPECT_EQ(w.walker.fixes.size(), 1u);
  }
  {
    // Both lines widen by one: the comments align.
    Written w("x= 1  # a\ny= 22  # b\n", equals);
    uint32_t second = offset_of(w.model, "y=");
    flush_aligned_run(w.walker, std::vector<AlignMember>{at(w.model, "="), at(w.model, "=", second)});
    w.walker.settings = comments;
    flush_aligned_run(w.walker, std::vector<AlignMember>{at(w.model, "#"), at(w.model, "#", second)});
    ASSERT_EQ(w.walker.fixes.size(), 2u);
    // Before the comments the code is 4 and 5 columns wide, so with a buffer of 2 the first gap
    // needs 5 + 2 - 4 = 3 spaces, and the second already has its 2. The equal widening of both
    // lines leaves this difference unchanged.
    EXPECT_EQ(w.walker.fixes[1], (std::vector<Edit>{Edit::replacement(TextRange(4, 6), "   ")}));
  }
}

}  // namespace
}  // namespace velin::primitives::aligner
