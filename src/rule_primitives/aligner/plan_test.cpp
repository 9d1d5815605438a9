// Column planning over synthetic members: runs, overflow, head release, columns and scores.
#include "rule_primitives/aligner/plan.h"

#include <optional>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace velin::primitives::aligner {
namespace {

using config::MaxShift;

// Members with these compact widths (and code widths), indent 4, one per line, no shift.
std::vector<AlignMember> members_of(std::initializer_list<size_t> compact) {
  // The starts lie 100 apart, so no two members share a line.
  std::vector<AlignMember> out;
  uint32_t line = 0;
  for (size_t w : compact) {
    out.push_back(AlignMember{.indent_width = 4, .compact_width = w, .code_width = w, .line_start = line});
    line += 100;
  }
  return out;
}

std::vector<RowWidth> rows_of(std::initializer_list<size_t> widths) {
  std::vector<RowWidth> out;
  for (size_t w : widths) out.push_back(RowWidth{.alternative = std::nullopt, .width = w});
  return out;
}

AlignSettings settings(MaxShift max_shift, std::optional<size_t> line_length = std::nullopt, bool release = false,
                       bool strip = false) {
  AlignSettings s;
  // With a buffer of 1, a row fits when width + padding + 1 stays within the line length; the
  // numbers in the tables below rest on this.
  s.buffer = 1;
  s.max_shift = max_shift;
  // Without a line length the cap stays unset, so `max_shift` alone limits a run, whatever rows
  // are passed.
  if (line_length) s.cap = rules::Cap{.line_length = *line_length};
  s.release_heads = release;
  s.strip_singleton = strip;
  return s;
}

// Each run as [first, end) and its column.
using Runs = std::vector<ColumnRun>;

TEST(PlanColumns, Table) {
  struct Case {
    const char* name;
    std::vector<AlignMember> members;
    std::vector<RowWidth> rows;
    AlignSettings settings;
    Runs expected;
  };
  // In its case this row is padded by 4 (column 6, compact width 2): 18 + 4 + 1 = 23 is over 20,
  // but the alternative gives 10 + 4 + 1 = 15, so the third member may still join.
  RowWidth alt_fits{.alternative = 10, .width = 18};
  // Head release by numbers, for widths 1, 5, 10 and rows 15, 10, 14 under 20: the first two share
  // column 5 (15 + 4 + 1 = 20), but column 10 would push the head to 15 + 9 + 1 = 25. Released,
  // the head stands alone and the second row fits beside the third with 10 + 5 + 1 = 16. A second
  // row of 16 would need 22, so there the head keeps its partner.
  const Case cases[] = {
      {"empty group", {}, {}, settings(MaxShift::capped(4)), {}},
      {"empty group unlimited", {}, {}, settings(MaxShift::unlimited()), {}},
      {"no shift: one run each", members_of({3, 3, 9}), {}, settings(MaxShift::no_shift()),
       {{0, 1, 3}, {1, 2, 3}, {2, 3, 9}}},
      {"cap 1 splits at a member two wider", members_of({3, 4, 5}), {}, settings(MaxShift::capped(1)),
       {{0, 2, 4}, {2, 3, 5}}},
      {"cap 1 keeps a spread of one", members_of({4, 3, 4}), {}, settings(MaxShift::capped(1)), {{0, 3, 4}}},
      {"cap 4: 3, 4 | 12", members_of({3, 4, 12}), {}, settings(MaxShift::capped(4)), {{0, 2, 4}, {2, 3, 12}}},
      {"cap 0 joins only equal widths", members_of({2, 2, 3}), {}, settings(MaxShift::capped(0)),
       {{0, 2, 2}, {2, 3, 3}}},
      {"unlimited without a cap: one run", members_of({2, 2, 6}), rows_of({10, 18, 12}),
       settings(MaxShift::unlimited()), {{0, 3, 6}}},
      {"unlimited under 20: padded second row overflows", members_of({2, 2, 6}), rows_of({10, 18, 12}),
       settings(MaxShift::unlimited(), 20), {{0, 2, 2}, {2, 3, 6}}},
      {"padded row exactly at the budget fits", members_of({2, 2, 6}), rows_of({10, 15, 12}),
       settings(MaxShift::unlimited(), 20), {{0, 3, 6}}},
      {"rows shorter than members: the rowless member is never tested", members_of({2, 2, 6}), rows_of({10}),
       settings(MaxShift::unlimited(), 20), {{0, 3, 6}}},
      {"a row that overflows alone but needs no padding stops nothing", members_of({2, 2}), rows_of({25, 10}),
       settings(MaxShift::unlimited(), 20), {{0, 2, 2}}},
      {"strip_singleton: the buffer pushes a fitting unpadded row over", members_of({2, 2}), rows_of({20, 10}),
       settings(MaxShift::unlimited(), 20, false, true), {{0, 1, 2}, {1, 2, 2}}},
      {"strip_singleton: a row over without the buffer stops nothing", members_of({2, 2}), rows_of({21, 10}),
       settings(MaxShift::unlimited(), 20, false, true), {{0, 2, 2}}},
      {"an alternative width that fits stops nothing", members_of({2, 2, 6}), {rows_of({10})[0], alt_fits,
       rows_of({12})[0]}, settings(MaxShift::unlimited(), 20), {{0, 3, 6}}},
      {"head release off", members_of({1, 5, 10}), rows_of({15, 10, 14}), settings(MaxShift::unlimited(), 20),
       {{0, 2, 5}, {2, 3, 10}}},
      {"head release on: the head is split off", members_of({1, 5, 10}), rows_of({15, 10, 14}),
       settings(MaxShift::unlimited(), 20, true), {{0, 1, 1}, {1, 3, 10}}},
      {"head release on: the stopping member pairs with the next", members_of({1, 5, 10, 10}),
       rows_of({15, 10, 14, 10}), settings(MaxShift::unlimited(), 20, true), {{0, 2, 5}, {2, 4, 10}}},
      {"head release on: the tail does not fit", members_of({1, 5, 10}), rows_of({15, 16, 14}),
       settings(MaxShift::unlimited(), 20, true), {{0, 2, 5}, {2, 3, 10}}},
      {"head release on: a head that fits padded stays", members_of({1, 5, 10}), rows_of({5, 15, 14}),
       settings(MaxShift::unlimited(), 20, true), {{0, 2, 5}, {2, 3, 10}}},
      {"head release never applies to the last run", members_of({1, 5}), rows_of({19, 10}),
       settings(MaxShift::unlimited(), 30, true), {{0, 2, 5}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_columns(c.members, c.rows, c.settings), c.expected) << c.name;
  }
}

TEST(PlanColumns, ShiftCountsIntoTheTarget) {
  // Compact 2 and 1 with shift 2 on the second: target 4, paddings 2 and 1; a row of 18 with
  // padding 1 stays under 20, one of 19 does not.
  auto members = members_of({2, 1});
  members[1].shift = 2;
  EXPECT_EQ(plan_columns(members, rows_of({10, 18}), settings(MaxShift::unlimited(), 20)), (Runs{{0, 2, 2}}));
  EXPECT_EQ(plan_columns(members, rows_of({10, 19}), settings(MaxShift::unlimited(), 20)),
            (Runs{{0, 1, 2}, {1, 2, 1}}));
  Runs one{{0, 2, 2}};
  // Indent 4 + column 2 + largest shift 2 + buffer 1 gives 9; the second anchor starts 2 earlier,
  // at 7, because its own shift will move it right by that much.
  EXPECT_EQ(collect_row_columns(members, one, settings(MaxShift::unlimited())), (std::vector<size_t>{4 + 5, 4 + 3}));
}

// The planning steps stated directly (every candidate run measured afresh), the model the
// planner's incremental growth must agree with.
Runs reference_plan(std::span<const AlignMember> members, std::span<const RowWidth> rows, const AlignSettings& s) {
  Runs runs;
  const size_t n = members.size();
  // One run per member, with neither spread nor rows looked at.
  if (s.max_shift.kind == MaxShift::Kind::kNoShift) {
    for (size_t i = 0; i < n; ++i) runs.push_back({i, i + 1, members[i].compact_width});
    return runs;
  }
  // An empty group has to leave here: `k` starts at 1 and would never equal 0, and the helpers
  // below dereference a minimum and maximum that no members would not have.
  if (n == 0) return runs;
  // The largest `size_t` stands for no limit, since no spread can exceed it.
  const size_t limit =
      s.max_shift.kind == MaxShift::Kind::kCap ? static_cast<size_t>(s.max_shift.cap) : static_cast<size_t>(-1);
  auto slice = [&](size_t from, size_t end) { return members.subspan(from, end - from); };
  // Needs a non-empty slice; the calls below pass an `end` greater than `from`.
  auto column = [&](size_t from, size_t end) { return row_width_minmax(slice(from, end))->second; };
  auto spread = [&](size_t from, size_t end) {
    auto [lo, hi] = *row_width_minmax(slice(from, end));
    return hi - lo;
  };
  // Clips the rows to those present, because `subspan` must not reach past the end when there are
  // fewer rows than members.
  auto rows_from = [&](size_t from, size_t count) {
    return from >= rows.size() ? std::span<const RowWidth>{} : rows.subspan(from, std::min(count, rows.size() - from));
  };
  // `j` is the first member of the open run and `k` the candidate tested for joining it, so the
  // run so far is [j, k).
  size_t j = 0;
  size_t k = 1;
  for (;;) {
    for (; k < n; ++k) {
      if (spread(j, k + 1) > limit) break;
      // A wider column pads the earlier members too, so the whole run is tested again with the
      // candidate in it. A candidate without a row skips the test and joins on spread alone.
      if (s.cap && k < rows.size() && !run_fits(slice(j, k + 1), rows_from(j, k - j + 1), s, column(j, k + 1))) break;
    }
    // The group ended before anything stopped the run, so the last run takes the rest and head
    // release is never considered for it.
    if (k == n) {
      runs.push_back({j, n, column(j, n)});
      return runs;
    }
    // By default the run ends right before the member that stopped it.
    size_t u = k;
    // Release needs at least two members, as a lone head has nobody to leave behind, and a row for
    // the head to be measured by.
    if (s.release_heads && k - j >= 2 && s.cap && j < rows.size()) {
      // The head's padding counts compact widths alone here; shifts do not enter, unlike in
      // `run_fits`.
      bool head_overflows = row_overflows_budget(rows[j], column(j, k + 1) - members[j].compact_width, s);
      // If the stopping member can form a run with its successor, it has a partner already and the
      // head stays. When the successor has no row, the pair is judged by spread alone.
      bool pair_holds = k + 1 < n && spread(k, k + 2) <= limit &&
                        run_fits(slice(k, k + 2), k + 1 < rows.size() ? rows.subspan(k, 2) : std::span<const RowWidth>{},
                                 s, column(k, k + 2));
      // The rest of the run plus the stopping member, at the column they would share without the
      // head.
      bool tail_fits = spread(j + 1, k + 1) <= limit &&
                       run_fits(slice(j + 1, k + 1),
                                k < rows.size() ? rows.subspan(j + 1, k - j) : std::span<const RowWidth>{}, s,
                                column(j + 1, k + 1));
      // All three must agree; then the run shrinks to the head, and the members after it open the
      // next run.
      if (head_overflows && !pair_holds && tail_fits) u = j + 1;
    }
    runs.push_back({j, u, column(j, u)});
    j = u;
    // After a plain cut `u` equals `k`, so the candidate moves on to `u + 1`. After a release `u +
    // 1` is at most `k`, so the stopping member is tested again, now against the run that starts
    // behind the head. `k` never passes `n`, which the end test above relies on.
    k = std::max(k, u + 1);
  }
}

TEST(PlanColumns, AgreesWithTheStepsOverGeneratedGroups) {
  // The fixed seed gives one build the same groups on each run, so a failing round can be
  // repeated.
  std::mt19937 random(20240611);
  auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(random); };
  const MaxShift shifts[] = {MaxShift::capped(0), MaxShift::capped(2), MaxShift::capped(6), MaxShift::unlimited()};
  for (int round = 0; round < 4000; ++round) {
    std::vector<AlignMember> members;
    std::vector<RowWidth> rows;
    size_t n = pick(0, 9);
    // About half the rounds give all members a row; the others draw a prefix length from 0 to `n`,
    // which reaches the branches for missing rows.
    size_t with_rows = pick(0, 1) == 0 ? n : pick(0, n);
    for (size_t i = 0; i < n; ++i) {
      size_t compact = pick(0, 14);
      // About a quarter of the members carry a shift of 1 to 3, and the code width may exceed the
      // compact width by up to 2, so a planner that mixed up the two widths could be noticed.
      members.push_back(AlignMember{.indent_width = pick(0, 8), .shift = pick(0, 3) == 0 ? pick(1, 3) : 0,
                                    .compact_width = compact, .code_width = compact + pick(0, 2)});
      if (i < with_rows) {
        size_t width = compact + pick(0, 30);
        std::optional<size_t> alternative;
        // Drawn up to `width`, so the second shape is never the wider one.
        if (pick(0, 3) == 0) alternative = pick(0, width);
        rows.push_back(RowWidth{.alternative = alternative, .width = width});
      }
    }
    std::optional<size_t> line_length;
    // About a quarter of the rounds keep no cap and so cover growth by spread alone.
    if (pick(0, 3) != 0) line_length = pick(8, 40);
    AlignSettings s = settings(shifts[pick(0, 3)], line_length, pick(0, 1) == 1, pick(0, 1) == 1);
    // Replaces the helper's buffer of 1, so that 0 and 2 are covered as well.
    s.buffer = pick(0, 2);
    SCOPED_TRACE(testing::Message() << "round " << round);
    EXPECT_EQ(plan_columns(members, rows, s), reference_plan(members, rows, s));
  }
}

TEST(RowOverflowsBudget, Conditions) {
  struct Case {
    const char* name;
    RowWidth row;
    size_t padding;
    bool strip;
    bool expected;
  };
  // Against a budget of 20 with buffer 1: 15 + 4 + 1 = 20 still fits, 16 + 4 + 1 = 21 does not.
  // Unmoved, a row of 20 is over just through the buffer (21), which counts under
  // `strip_singleton` because standing alone would save it; a row of 21 is over either way, so
  // splitting gains nothing.
  const Case cases[] = {
      {"fits", {std::nullopt, 15}, 4, false, false},
      {"over by one", {std::nullopt, 16}, 4, false, true},
      {"alternative fits", {10, 16}, 4, false, false},
      {"alternative over too", {16, 16}, 4, false, true},
      {"unmoved and over alone", {std::nullopt, 25}, 0, false, false},
      {"unmoved, over only by the buffer, strip_singleton", {std::nullopt, 20}, 0, true, true},
      {"unmoved, over without the buffer, strip_singleton", {std::nullopt, 21}, 0, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row_overflows_budget(c.row, c.padding, settings(MaxShift::unlimited(), 20, false, c.strip)), c.expected)
        << c.name;
  }
  EXPECT_FALSE(row_overflows_budget({std::nullopt, 100}, 50, settings(MaxShift::unlimited()))) << "no cap";
}

TEST(RowWidthMinmax, Table) {
  // No members give an empty optional, which callers must rule out before they dereference.
  EXPECT_EQ(row_width_minmax({}), std::nullopt);
  EXPECT_EQ(row_width_minmax(members_of({7})), (std::pair<size_t, size_t>{7, 7}));
  EXPECT_EQ(row_width_minmax(members_of({3, 1, 9, 2})), (std::pair<size_t, size_t>{1, 9}));
}

TEST(RunFits, Table) {
  auto members = members_of({2, 6});
  EXPECT_TRUE(run_fits(members, rows_of({100, 100}), settings(MaxShift::unlimited()), 6)) << "no cap";
  // Column 6 pads the first member by 4, and 15 + 4 + 1 = 20 is exactly the budget; a row of 16 in
  // the next check is one over.
  EXPECT_TRUE(run_fits(members, rows_of({15, 13}), settings(MaxShift::unlimited(), 20), 6));
  EXPECT_FALSE(run_fits(members, rows_of({16, 13}), settings(MaxShift::unlimited(), 20), 6));
  EXPECT_TRUE(run_fits(members, rows_of({15}), settings(MaxShift::unlimited(), 20), 6)) << "rowless member untested";
  // The column comes from the caller and may exceed the members' own largest width: 7 pads the
  // first row by 5, and 15 + 5 + 1 = 21.
  EXPECT_FALSE(run_fits(members, rows_of({15}), settings(MaxShift::unlimited(), 20), 7)) << "a wider column";
}

TEST(CollectRowColumns, Table) {
  auto members = members_of({3, 5, 9});
  Runs runs{{0, 2, 5}, {2, 3, 9}};
  // The first run anchors at 4 + 5 + 1 = 10 for both members, the second at 4 + 9 + 1 = 14.
  EXPECT_EQ(collect_row_columns(members, runs, settings(MaxShift::unlimited())),
            (std::vector<size_t>{10, 10, 14}));
  // A run of one under strip_singleton keeps its anchor right after the code.
  EXPECT_EQ(collect_row_columns(members, runs, settings(MaxShift::unlimited(), std::nullopt, false, true)),
            (std::vector<size_t>{10, 10, 4 + 9}));
  EXPECT_EQ(collect_row_columns({}, {}, settings(MaxShift::unlimited())), std::vector<size_t>{});
}

TEST(AlignmentScore, Table) {
  auto members = members_of({3, 3, 5, 2});
  // The first run is even at 3 and settles two members; the second mixes 5 and 2 and settles none.
  EXPECT_EQ(alignment_score(members, Runs{{0, 2, 3}, {2, 4, 5}}), (AlignmentScore{2, 2}));
  // Members settle by whole runs: the 5 already stands at its run's column but is not counted,
  // because the two 3s beside it need padding.
  EXPECT_EQ(alignment_score(members, Runs{{0, 3, 5}, {3, 4, 2}}), (AlignmentScore{2, 1})) << "a run of one counts";
  auto shifted = members_of({3, 3});
  shifted[1].shift = 1;
  // Equal widths are not enough: the first member must be padded by 1 to make up for the second
  // one's shift.
  EXPECT_EQ(alignment_score(shifted, Runs{{0, 2, 3}}), (AlignmentScore{1, 0})) << "shifts differ";
}

TEST(ColumnPlanWidth, Table) {
  std::vector<KeyRow> items{{2, {std::nullopt, 10}}, {2, {std::nullopt, 18}}, {6, {std::nullopt, 12}}};
  // Column 6 would bring the second row to 18 + 4 + 1 = 23, over 20, so the keys split into 2, 2
  // and 6, two even runs with all three members settled.
  EXPECT_EQ(column_plan_width(4, items, settings(MaxShift::unlimited(), 20)), (AlignmentScore{2, 3}));
  // Without a cap the three share column 6, and the uneven widths settle nobody.
  EXPECT_EQ(column_plan_width(4, items, settings(MaxShift::unlimited())), (AlignmentScore{1, 0}));
  EXPECT_EQ(column_plan_width(4, {}, settings(MaxShift::unlimited())), (AlignmentScore{0, 0}));
}

}  // namespace
}  // namespace velin::primitives::aligner
