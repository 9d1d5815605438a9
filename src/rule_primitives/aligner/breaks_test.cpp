// Break planning over synthetic groups: segment rows, segment scores and the one-row test.
#include "rule_primitives/aligner/breaks.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace velin::primitives::aligner {
namespace {

// A plan without a cap on the alignment (runs cut by spread alone), budget 20, buffer 1.
BreakPlan plan_of(std::vector<size_t> compact, std::vector<BreakRow> break_rows) {
  // `break_rows` needs an entry for each compact width, because the loop indexes it by member; it
  // is moved into the plan only after the loop has read it.
  BreakPlan plan;
  plan.settings.buffer = 1;
  plan.settings.max_shift = config::MaxShift::unlimited();
  plan.line_length = 20;
  uint32_t line = 0;
  for (size_t i = 0; i < compact.size(); ++i) {
    plan.members.push_back(AlignMember{.compact_width = compact[i], .code_width = compact[i], .line_start = line});
    // The row list repeats the unbroken width, so `rows` and `break_rows` agree until a test edits
    // one of them.
    plan.rows.push_back(RowWidth{.alternative = std::nullopt, .width = break_rows[i].unbroken});
    line += 10;
  }
  plan.break_rows = std::move(break_rows);
  plan.buffer_only.assign(compact.size(), false);
  return plan;
}

// At 30 columns this row is wider than the budget of 20, so a test would fail if the overflow
// check stopped skipping rows that are not breakable.
const BreakRow kFixed{.breakable = false, .unbroken = 30, .broken = 0};

TEST(SegmentRows, Table) {
  BreakPlan plan = plan_of({2, 2, 2}, {kFixed, {true, 15, 6}, kFixed});
  // An alternative is set so that the second expectation can show it being dropped along with the
  // unbroken width.
  plan.rows[1].alternative = 9;
  EXPECT_EQ(segment_rows(plan, 0, 1, false), (std::vector<RowWidth>{{std::nullopt, 30}, {9, 15}}));
  EXPECT_EQ(segment_rows(plan, 0, 1, true), (std::vector<RowWidth>{{std::nullopt, 30}, {std::nullopt, 6}}));
  EXPECT_EQ(segment_rows(plan, 1, 2, true), (std::vector<RowWidth>{{9, 15}, {std::nullopt, 30}}))
      << "a row that is not breakable is copied unchanged";
  EXPECT_EQ(segment_rows(plan, 2, 1, true), std::vector<RowWidth>{}) << "empty segment";
}

TEST(SegmentRowsDeathTest, IndexPastThePlan) {
  // With one row, last = 1 still satisfies first <= last + 1, so the second check is the one that
  // stops the process.
  BreakPlan plan = plan_of({2}, {kFixed});
  EXPECT_DEATH(segment_rows(plan, 0, 1, false), "segment ends past the plan");
}

TEST(PlanBreaks, Table) {
  struct Case {
    const char* name;
    std::vector<size_t> compact;
    std::vector<BreakRow> rows;
    size_t first, last;
    std::optional<AlignmentScore> unbroken_last;  // scored without break_last
    std::optional<AlignmentScore> broken_last;    // scored with break_last
  };
  // The budget comparison is strict: 15 + 5 = 20 is accepted where 16 + 5 = 21 is not. The
  // sub-segment case reuses the 16-wide row without its wide neighbours: alone it gets just the
  // buffer, 17 columns, so it passes unbroken and is refused as a broken last row.
  const Case cases[] = {
      {"one member that is not breakable", {4}, {kFixed}, 0, 0, AlignmentScore{1, 1}, AlignmentScore{1, 1}},
      // 0 padding + 1 buffer + 10 fits: not a row to break
      {"breakable last row that fits unbroken", {2, 2}, {kFixed, {true, 10, 5}}, 0, 1, AlignmentScore{1, 2},
       std::nullopt},
      {"breakable last row that overflows", {2, 2}, {kFixed, {true, 25, 5}}, 0, 1, std::nullopt,
       AlignmentScore{1, 2}},
      // the middle row gets 4 + 1 columns: 16 + 5 > 20
      {"breakable middle row overflowing once padded", {6, 2, 6}, {kFixed, {true, 16, 4}, {true, 25, 5}}, 0, 2,
       std::nullopt, std::nullopt},
      {"padded middle row exactly at the budget", {6, 2, 6}, {kFixed, {true, 15, 4}, {true, 25, 5}}, 0, 2,
       std::nullopt, AlignmentScore{1, 0}},
      {"a sub-segment", {6, 2, 6, 2}, {kFixed, {true, 16, 4}, kFixed, kFixed}, 1, 1, AlignmentScore{1, 1},
       std::nullopt},
  };
  for (const Case& c : cases) {
    BreakPlan plan = plan_of(c.compact, c.rows);
    EXPECT_EQ(plan_breaks(plan, c.first, c.last, false), c.unbroken_last) << c.name;
    EXPECT_EQ(plan_breaks(plan, c.first, c.last, true), c.broken_last) << c.name << " (break_last)";
  }
}

TEST(PlanBreaks, RunsFollowTheSpreadLimit) {
  BreakPlan plan = plan_of({2, 2, 12}, {kFixed, kFixed, kFixed});
  // Widths 2 and 12 are 10 apart, more than the cap of 4, so the wide member cannot share a run
  // with the narrow ones. No row here is breakable, so none can reject the segment.
  plan.settings.max_shift = config::MaxShift::capped(4);
  EXPECT_EQ(plan_breaks(plan, 0, 2, false), (AlignmentScore{2, 3}));
}

TEST(RowOverflows, Table) {
  BreakPlan plan = plan_of({2, 6, 2}, {kFixed, {true, 14, 4}, {true, 14, 4}});
  plan.buffer_only[2] = true;
  EXPECT_FALSE(row_overflows(plan, 100, 100, 0)) << "not breakable, whatever its width";
  EXPECT_FALSE(row_overflows(plan, 6, 0, 1)) << "14 + 0 + 1";
  EXPECT_TRUE(row_overflows(plan, 6, 6, 1)) << "14 + 6 + 1 with the group's shift";
  // The target is 12 + 0 + 1 = 13 and the row's own width 6, so 7 columns of padding bring 14 to
  // 21.
  EXPECT_TRUE(row_overflows(plan, 12, 0, 1));
  // Without the flag this row would get 13 - 2 = 11 columns and reach 25; with it, 14 + 1 = 15
  // fits.
  EXPECT_FALSE(row_overflows(plan, 12, 0, 2)) << "flagged: the buffer alone";
  // Here the flag adds width: the target of 1 lies below the row's own width of 2, so an unflagged
  // row would get no padding and stay at 20, while the buffer takes this one to 21.
  plan.break_rows[2].unbroken = 20;
  EXPECT_TRUE(row_overflows(plan, 0, 0, 2));
}

}  // namespace
}  // namespace velin::primitives::aligner
