// The "columns" analysis: node widths, the block scan's runs, the simulated alignment (slots,
// gap shifts, colon shifts, break planning) and the empty cases.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/reserve/measure.h"
#include "rule_primitives/reserve/nearly_sorted.h"
#include "rule_primitives/reserve/reservations.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::reserve {
namespace {

using columns::ColumnSlot;
using source::SourceContext;
namespace testing = source::reparse::testing;

rules::AlignSettings equals_settings(std::optional<uint64_t> cap = std::nullopt) {
  rules::AlignSettings s{.buffer = 1};
  s.max_shift = config::MaxShift::unlimited();
  if (cap) s.cap = rules::Cap{.line_length = *cap};
  return s;
}

rules::Reservations reservations(std::optional<uint64_t> cap = std::nullopt) {
  rules::Reservations r{.settings = equals_settings(cap)};
  r.one_row.code_line_length = cap.value_or(88);
  r.one_row.rejoin.closes = true;
  return r;
}

/// The pending edits of `ctx` under `r` and a measurer reading them, without colon settings.
struct Measuring {
  Measuring(const rules::Reservations& r, const SourceContext& ctx)
      : pending(pending::pending_edits(ctx, r.fstrings, r.stranding)),
        measurer{.one_row = r.one_row, .colons = std::nullopt, .forecast = pending.forecast, .context = ctx} {}
  Measuring(const Measuring&) = delete;
  Measuring& operator=(const Measuring&) = delete;

  const pending::PendingEdits pending;
  const ReservationMeasurer measurer;
};

/// (offset of the slot's text, shift) of every slot.
std::vector<std::pair<std::string, int64_t>> slots_of(const SourceContext& ctx, const ColumnsAnalysis& analysis) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const ColumnSlot& slot : analysis.slots) out.emplace_back(std::string(slot.range.slice(ctx.text())), slot.shift);
  return out;
}

using Slots = std::vector<std::pair<std::string, int64_t>>;

TEST(ColumnsAnalysis, SlotsHoldEachRowsPadding) {
  struct Case {
    const char* name;
    const char* text;
    Slots slots;
  };
  const Case cases[] = {
      {"two rows", "a = 1\nbbb = 2\n", {{"1", 2}, {"2", 0}}},
      {"three rows, the widest keeps its place", "aa = 1\nb = 2\ncccc = 3\n", {{"1", 2}, {"2", 3}, {"3", 0}}},
      {"statements after `;` do not join a run", "a = 1; bbb = 2\n", {{"1; bbb = 2", 0}, {"2", 0}}},
      {"a value after a backslash gets no slot", "a = \\\n    1\nbbb = 2\n", {{"2", 0}}},
      {"a blank line cuts the run", "a = 1\n\nbbb = 2\n", {{"1", 0}, {"2", 0}}},
      {"a joined call continues the run",
       "x = 1\nyyy = g(a,\n        b)\nz = 3\n",
       {{"1", 2}, {"g(a,", 0}, {"3", 2}}},
      {"nested blocks", "def f():\n    a = 1\n    bb = 2\n", {{"1", 1}, {"2", 0}}},
      // The scan lists only the statements that may join a run: one left out between two rows
      // still cuts their run, as does an assignment that is no member.
      {"a statement between rows cuts the run", "a = 1\nf()\nbbb = 2\n", {{"1", 0}, {"2", 0}}},
      {"statements before and after a run", "f()\ng()\na = 1\nbbb = 2\nh()\n", {{"1", 2}, {"2", 0}}},
      {"a row alone among other statements", "def f():\n    g()\n    x = 1\n    return x\n", {{"1", 0}}},
      {"an assignment that is no member cuts the run",
       "a = 1\nb = c = 2\nddd = 3\neeee = 4\n",
       {{"1", 0}, {"3", 1}, {"4", 0}}},
      {"a suppressed row keeps the run open",
       "a = 1\nbb = 2  # velin: skip\nccc = 3\n",
       {{"1", 2}, {"3", 0}}},
  };
  for (const Case& c : cases) {
    SourceContext ctx = testing::parse_or_die(c.text);
    const ColumnsAnalysis analysis = build_reservations(reservations(), ctx);
    EXPECT_EQ(analysis.buffer, std::optional<uint64_t>(1)) << c.name;
    EXPECT_EQ(slots_of(ctx, analysis), c.slots) << c.name;
  }
}

TEST(ColumnsAnalysis, GapShiftsNormaliseTheGapAndTail) {
  SourceContext ctx = testing::parse_or_die("x   =1\ny = 2\n");
  const ColumnsAnalysis analysis = build_reservations(reservations(), ctx);
  ASSERT_EQ(analysis.gap_shifts.size(), 1u);
  EXPECT_EQ(analysis.gap_shifts[0].shift, -1);
  EXPECT_EQ(analysis.gap_shifts[0].gap, syntax::TextRange(1, 4));
  EXPECT_EQ(analysis.gap_shifts[0].line_start, 0u);
  ASSERT_EQ(analysis.rows.size(), 1u);
  EXPECT_TRUE(analysis.rows[0].fresh);
}

/// The analysis's gap shifts as `reserved_column_shifts` lists them.
std::vector<aligner::RowShift> row_shifts_of(const ColumnsAnalysis& analysis) {
  std::vector<aligner::RowShift> out;
  for (const GapShift& g : analysis.gap_shifts)
    out.push_back({.gap = g.gap, .line_start = g.line_start, .shift = g.shift});
  std::sort(out.begin(), out.end(), [](const aligner::RowShift& a, const aligner::RowShift& b) {
    return a.line_start != b.line_start ? a.line_start < b.line_start : a.gap.start < b.gap.start;
  });
  return out;
}

TEST(ColumnsAnalysis, ScannedGapShiftsAreThoseOfEveryPlannedOrder) {
  // Each text's top-level block taken in source order, reversed, and with its first statement
  // moved last: the runs differ, the members and their gap shifts do not.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"plain", "a  = 1\nbbb =2\nc = 3\n"},
      {"annotated and augmented", "x: int  = 1\ny   += 2\nzz: str\nw=3\n"},
      {"a value spanning lines", "a = f(\n    1,\n)\nbb  = 2\nc =3\n"},
      {"keyword rows", "q = f(x=1,\n      yy  =2)\nr  = g(a=1)\ns = 0\n"},
      {"parameter defaults", "def f(a: int=1,\n      bb: str  =  'x'):\n    c  = 1\n    dd = 2\nt = 1\n"},
      {"suppressed", "a  = 1  # velin: skip[align-equals]\nbb = 2\nc   = 3\n"},
      {"one member", "pass\nx  =   1\npass\n"},
  };
  const rules::Reservations r = reservations();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext ctx = testing::parse_or_die(c.text);
    const Measuring measuring(r, ctx);
    const auto n = static_cast<uint32_t>(ctx.module().body.size());
    std::vector<PlannedEntry> reversed;
    std::vector<PlannedEntry> rotated;
    for (uint32_t i = 0; i < n; ++i) {
      reversed.push_back({.index = n - 1 - i, .line_flag = i > 0});
      rotated.push_back({.index = (i + 1) % n, .line_flag = i > 0});
    }
    const uint32_t start = ctx.module().body[0]->range.start;
    const std::vector<aligner::RowShift> scanned = scanned_column_shifts(ctx, r);
    EXPECT_FALSE(source::peek_facet<ReservedColumns>(ctx));  // nothing built
    EXPECT_FALSE(scanned.empty());
    for (const PlannedMoves& moves :
         {PlannedMoves{}, PlannedMoves{{start, reversed}}, PlannedMoves{{start, rotated}}}) {
      const ColumnsAnalysis analysis =
          simulate_aligner_breaks(*r.settings, measuring.measurer, scan_blocks(r, measuring.measurer, moves));
      EXPECT_EQ(row_shifts_of(analysis), scanned);
    }
    EXPECT_EQ(reserved_column_shifts(ctx, r), scanned);
  }
  // Without align-equals there are none.
  rules::Reservations off = r;
  off.settings.reset();
  EXPECT_TRUE(scanned_column_shifts(testing::parse_or_die("a  = 1\nb = 2\n"), off).empty());
}

TEST(ColumnsAnalysis, ColonsArePlannedFirst) {
  // align-colons pads `x` to `yyy`'s colon: both `=` then stand two columns further right.
  const char* text = "x: int = 1\nyyy: i = 2\n";
  SourceContext ctx = testing::parse_or_die(text);
  rules::Reservations without = reservations();
  rules::Reservations with = without;
  with.colons = rules::AlignSettings{.buffer = 0};
  with.colons->max_shift = config::MaxShift::unlimited();
  EXPECT_EQ(slots_of(ctx, build_reservations(without, ctx)), (Slots{{"1", 0}, {"2", 0}}));
  const ColumnsAnalysis colons = build_reservations(with, ctx);
  EXPECT_EQ(slots_of(ctx, colons), (Slots{{"1", 2}, {"2", 2}}));
  EXPECT_EQ(colons.rows.size(), 2u);  // one equals run, one colon run
}

TEST(ColumnsAnalysis, EmptyCases) {
  SourceContext ctx = testing::parse_or_die("a = 1\nbbb = 2\nx: int\nyy: str\n");
  rules::Reservations off = reservations();
  off.settings.reset();
  off.colons = rules::AlignSettings{};
  EXPECT_EQ(build_reservations(off, ctx), ColumnsAnalysis{});

  // Colon runs alone give rows and no slots.
  SourceContext annotations = testing::parse_or_die("x: int\nyy: str\n");
  rules::Reservations colons = reservations();
  colons.colons = rules::AlignSettings{};
  const ColumnsAnalysis analysis = build_reservations(colons, annotations);
  EXPECT_EQ(analysis.rows.size(), 1u);
  EXPECT_TRUE(analysis.slots.empty());
  EXPECT_TRUE(analysis.gap_shifts.empty());
}

TEST(ColumnsAnalysis, AKeywordGroupIsPlannedPlainly) {
  SourceContext ctx = testing::parse_or_die("f(\n    a=1,\n    bbb=2,\n)\n");
  const ColumnsAnalysis analysis = build_reservations(reservations(), ctx);
  ASSERT_EQ(analysis.rows.size(), 1u);
  EXPECT_FALSE(analysis.rows[0].fresh);
  // `a=1` becomes `a   = 1`, `bbb=2` becomes `bbb = 2`.
  EXPECT_EQ(slots_of(ctx, analysis), (Slots{{"1,", 4}, {"2,", 2}}));
}

// Every slot holds the value after an equals anchor on its row, which `slot_may_hold` looks for
// without the analysis: it must answer true at the start of each slot, and may answer false
// where the row holds no anchor before the offset.
TEST(ColumnsAnalysis, SlotsStandAfterAnEqualsOnTheirRow) {
  struct Case {
    const char* name;
    const char* text;
    const char* at;  // the offset asked: the first "(" after this text
    bool may_hold;
  };
  const Case cases[] = {
      {"an assignment's value", "x = (a + b)\nyy = 2\n", "x", true},
      {"an augmented assignment", "x += (a + b)\nyy += 2\n", "x", true},
      {"a shift assignment", "x >>= (a + b)\nyy >>= 2\n", "x", true},
      {"a keyword argument", "f(\n    k=(a + b),\n    kk=2,\n)\n", "k", true},
      {"an annotated default", "def g(\n    a: int = (1),\n    bb: int = 2,\n): pass\n", "a", true},
      {"no equals before it", "return_value((a + b))\n", "r", false},
      {"an equality", "assert a == b, (c)\n", "assert", false},
      {"an inequality", "assert a != b, (c)\n", "assert", false},
      {"an ordering", "assert a <= b >= c, (d)\n", "assert", false},
      {"an equals after the offset", "f((a), b=1)\n", "f", false},
      {"an equals on the row before", "x = [1,\n     (a + b)]\n", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.text;
    SourceContext ctx = testing::parse_or_die(text);
    const auto offset = static_cast<uint32_t>(text.find('(', text.find(c.at) + 1));
    EXPECT_EQ(slot_may_hold(ctx.text(), offset), c.may_hold);
    const ColumnsAnalysis analysis = build_reservations(reservations(), ctx);
    for (const ColumnSlot& slot : analysis.slots)
      EXPECT_TRUE(slot_may_hold(ctx.text(), slot.range.start));
    if (!c.may_hold) {
      for (const ColumnSlot& slot : analysis.slots)
        EXPECT_FALSE(slot.range.contains(offset));
    }
  }
}

TEST(ColumnsAnalysis, KeywordGroupsAreFoundUnderEveryLineBreak) {
  // Keyword rows in a call statement, in a call nested in an assignment's value between other
  // statements, in a compound statement's header and behind a one-line call on the same line;
  // in a decorator, in the body of compound statements whose headers hold none, and after
  // compound statements that hold none at all.
  const char* const texts[] = {
      "f(\n    a=1,\n    bbb=2,\n)\n",
      "x = 1\ny = g(1, h(\n    a=1,\n    bbb=2))\nzz = 3\n",
      "if g(\n    a=1,\n    bbb=2,\n):\n    pass\n",
      "x = k(c=1); f(\n    a=1,\n    bbb=2,\n)\n",
      "@d(\n    a=1,\n    bbb=2,\n)\ndef f():\n    pass\n",
      "class C(B):\n    if x:\n        f(\n            a=1,\n            bbb=2,\n        )\n",
      "while x:\n    for y in z:\n        pass\nf(\n    a=1,\n    bbb=2,\n)\n",
  };
  auto with_breaks = [](std::string text, std::string_view line_break) {
    std::string out;
    for (char c : text) {
      if (c == '\n') {
        out.append(line_break);
      } else {
        out.push_back(c);
      }
    }
    return out;
  };
  for (const char* text : texts) {
    SourceContext lf = testing::parse_or_die(text);
    const Slots slots = slots_of(lf, build_reservations(reservations(), lf));
    // `bbb=2` becomes `bbb = 2`: its value moves two columns.
    EXPECT_TRUE(std::any_of(slots.begin(), slots.end(), [](const auto& slot) {
      return slot.first.starts_with("2") && slot.second == 2;
    })) << text;
    for (std::string_view line_break : {"\r\n", "\r"}) {
      SourceContext other = testing::parse_or_die(with_breaks(text, line_break));
      EXPECT_EQ(slots_of(other, build_reservations(reservations(), other)), slots) << text;
    }
  }
}

TEST(ColumnsAnalysis, KeywordGroupsAreFoundInAPlannedOrder) {
  // The block is taken as `a = 1` then `b = ...`: its statements are still entered in source
  // order, where the keyword rows of `b`'s call stand.
  SourceContext ctx = testing::parse_or_die(
      "b = f(x=1,\n"
      "      yy=2)\n"
      "a = 1\n");
  const rules::Reservations r = reservations();
  const Measuring measuring(r, ctx);
  const ReservationMeasurer& measurer = measuring.measurer;
  const PlannedMoves reversed{{ctx.module().body[0]->range.start, {{.index = 1}, {.index = 0, .line_flag = true}}}};
  for (const PlannedMoves& moves : {PlannedMoves{}, reversed}) {
    const BlockScan scan = scan_blocks(r, measurer, moves);
    std::vector<size_t> keyword_groups;
    for (const TargetRun& run : scan.equal_runs) {
      if (!run.fresh) keyword_groups.push_back(run.members.size());
    }
    EXPECT_EQ(keyword_groups, std::vector<size_t>{2}) << moves.size();
    EXPECT_TRUE(std::is_sorted(scan.values.begin(), scan.values.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
  }
}

// A group whose third row holds a call that would overflow once padded: the group is split
// after that row, which reflow-calls breaks at its opener.
constexpr const char* kOverflowing =
    "a = 1\n"
    "bb = 2\n"
    "c = call(argument_one, argument_two)\n"
    "dddddddddd = 4\n";

TEST(ColumnsAnalysis, AnOverflowingRowSplitsItsGroup) {
  SourceContext ctx = testing::parse_or_die(kOverflowing);
  const ColumnsAnalysis analysis = build_reservations(reservations(40), ctx);
  // Without a cap the four rows share the column of `dddddddddd`.
  EXPECT_EQ(slots_of(ctx, build_reservations(reservations(), ctx)),
            (Slots{{"1", 9}, {"2", 8}, {"call(argument_one, argument_two)", 9}, {"4", 0}}));
  // With the budget the call's row is broken and ends the first segment.
  EXPECT_EQ(slots_of(ctx, analysis), (Slots{{"1", 1}, {"2", 0}, {"call(argument_one, argument_two)", 1}, {"4", 0}}));
}

TEST(ColumnsAnalysis, AGroupTheScorerCannotPlanIsPlannedPlainly) {
  SourceContext ctx = testing::parse_or_die(kOverflowing);
  const rules::Reservations r = reservations(40);
  const Measuring measuring(r, ctx);
  const ReservationMeasurer& measurer = measuring.measurer;
  const BlockScan scan = scan_blocks(r, measurer, {});
  size_t asked = 0;
  const ColumnsAnalysis planned = simulate_aligner_breaks(
      *r.settings, measurer, scan, [&](const aligner::BreakPlan&, size_t, size_t, bool) {
        ++asked;
        return std::optional<aligner::AlignmentScore>();
      });
  EXPECT_GT(asked, 0u);
  // The aligner's plain plan of the group, as align-equals writes it.
  EXPECT_EQ(slots_of(ctx, planned), (Slots{{"1", 1}, {"2", 0}, {"call(argument_one, argument_two)", 1}, {"4", 0}}));
}

// A fresh group under a cap is planned without measuring its rows when none can overflow once
// padded, told from its lines' bytes; the groups of a row that may overflow, a value that spans
// lines, a column align-colons adds or a pending edit in a value are measured. Either way the
// plan is the one of measuring every value up front, which never takes the short cut.
TEST(ColumnsAnalysis, RowsThatCannotOverflowAreNotMeasured) {
  struct Case {
    const char* name;
    const char* text;
    uint64_t cap;
    bool colons;
    Slots slots;
  };
  const Case cases[] = {
      {"short rows under a wide cap", "a = 1\nbbb = 2\n", 88, false, {{"1", 2}, {"2", 0}}},
      // "a = 1": 5 bytes, 4 more, padded by 2 and the buffer: 12 columns at most.
      {"rows within the cap by their bound", "a = 1\nbbb = 2\n", 12, false, {{"1", 2}, {"2", 0}}},
      {"a row that may pass the cap is measured", "a = 1\nbbb = 2\n", 11, false, {{"1", 2}, {"2", 0}}},
      {"a row that passes the cap once padded",
       "aaaa = 1111111111\nbbbbbbbbbb = 2\n",
       20,
       false,
       {{"1111111111", 0}, {"2", 0}}},
      {"one compact width under a narrow cap", "x = 1234567\ny = 2\n", 8, false, {{"1234567", 0}, {"2", 0}}},
      {"a value that spans lines", "a = f(1,\n      2)\nbbb = 2\n", 88, false, {{"f(1,", 2}, {"2", 0}}},
      {"a column align-colons adds", "x: int = 1\nyyy: i = 2\n", 88, true, {{"1", 2}, {"2", 2}}},
      {"a one-line value next to a long row",
       "a = (1, 2)\nbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb = 2\n",
       46,
       false,
       {{"(1, 2)", 0}, {"2", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext ctx = testing::parse_or_die(c.text);
    rules::Reservations r = reservations(c.cap);
    const Measuring measuring(r, ctx);
    ReservationMeasurer measurer = measuring.measurer;
    if (c.colons) {
      r.colons = rules::AlignSettings{.buffer = 0};
      r.colons->max_shift = config::MaxShift::unlimited();
      measurer.colons = r.colons;
    }
    const BlockScan scan = scan_blocks(r, measurer, {});
    const ColumnsAnalysis when_read = simulate_aligner_breaks(*r.settings, measurer, scan);
    const ColumnsAnalysis up_front = simulate_aligner_breaks(
        *r.settings, measurer, scan, aligner::plan_breaks, nullptr, ValueMeasures::kUpFront);
    EXPECT_EQ(slots_of(ctx, when_read), c.slots);
    EXPECT_EQ(when_read, up_front);
  }
}

/// The text of the first member of every equals run the scan found, with the run's size.
std::vector<std::pair<std::string, size_t>> equal_runs_of(const SourceContext& ctx, const BlockScan& scan) {
  std::vector<std::pair<std::string, size_t>> out;
  for (const TargetRun& run : scan.equal_runs) {
    const std::string_view text = ctx.text();
    const uint32_t start = run.members.front().line_start;
    out.emplace_back(std::string(text.substr(start, text.find('\n', start) - start)), run.members.size());
  }
  return out;
}

TEST(ColumnsAnalysis, ARescanVisitsOnlyWhatTheBatchDirtied) {
  SourceContext ctx = testing::parse_or_die(
      "a = 1\n"
      "bb = 2\n"
      "\n"
      "def f():\n"
      "    x = 1\n"
      "    yy = 2\n"
      "\n"
      "c = 3\n"
      "dd = 4\n");
  const rules::Reservations r = reservations();
  const Measuring measuring(r, ctx);
  const ReservationMeasurer& measurer = measuring.measurer;
  const syntax::Stmt& def = *ctx.module().body[2];
  const auto& body = def.as<syntax::StmtFunctionDef>().body;
  const TextRange edited[] = {body[0]->range};
  const TextRange whole(0, static_cast<uint32_t>(ctx.text().size()));
  using Runs = std::vector<std::pair<std::string, size_t>>;

  // An edit in the body: only the function's statements are scanned again; no block is whole.
  const DirtyBlock in_body[] = {{whole, def.range}, {def.range, TextRange(body[0]->range.start, body[1]->range.end)}};
  RescanScope rescan{.carried = in_body, .edited = edited};
  BlockScan scan = scan_blocks(r, measurer, {}, &rescan);
  EXPECT_EQ(equal_runs_of(ctx, scan), (Runs{{"    x = 1", 2}}));
  EXPECT_TRUE(scan.rescanned.empty());

  // A reordered row of the previous analysis makes its block a whole rescan, recorded as such.
  rescan.dirty = {{whole, TextRange(0, ctx.module().body[1]->range.end)}};
  scan = scan_blocks(r, measurer, {}, &rescan);
  EXPECT_EQ(equal_runs_of(ctx, scan), (Runs{{"a = 1", 2}, {"c = 3", 2}, {"    x = 1", 2}}));
  EXPECT_EQ(scan.rescanned, (std::vector<DirtyBlock>{{whole, TextRange(0, ctx.module().body[4]->range.end)}}));

  // A planned order is scanned again whole whatever the batch touched.
  PlannedMoves moves;
  moves[0] = {{.index = 1}, {.index = 0, .line_flag = true}, {.index = 2}, {.index = 3}, {.index = 4, .line_flag = true}};
  rescan.dirty.clear();
  scan = scan_blocks(r, measurer, moves, &rescan);
  EXPECT_EQ(equal_runs_of(ctx, scan), (Runs{{"bb = 2", 2}, {"c = 3", 2}, {"    x = 1", 2}}));
  EXPECT_EQ(scan.rescanned.size(), 1u);
}

TEST(ColumnsAnalysis, TheContextKeyFollowsCalleesAndSuppressions) {
  const rules::Reservations r = reservations();
  auto key_of = [&](std::string text) {
    SourceContext ctx = testing::parse_or_die(std::move(text));
    const pending::PendingEdits pending = pending::pending_edits(ctx, r.fstrings, r.stranding);
    ReservationMeasurer measurer{.one_row = r.one_row, .colons = std::nullopt, .forecast = pending.forecast,
                                 .context = ctx};
    measurer.one_row.rejoin.targets = call_keywords::rejoin_targets(ctx);
    return context_key(measurer);
  };
  const uint64_t key = key_of("def f(a, b):\n    pass\n\nx = f(1, 2)\n");
  // Offsets alone do not count; a callee's parameters, a call resolved or not, a suppression do.
  EXPECT_EQ(key_of("def f(a, b):\n    pass\n\n\n\nx = f(1, 2)\n"), key);
  EXPECT_NE(key_of("def f(a, c):\n    pass\n\nx = f(1, 2)\n"), key);
  EXPECT_NE(key_of("def f(a, b):\n    pass\n\nx = g(1, 2)\n"), key);
  EXPECT_NE(key_of("def f(a, b):\n    pass\n\n# velin: off\nx = f(1, 2)\n"), key);
}

TEST(NearlySorted, SortsStablyNearOrFarFromOrder) {
  using Keyed = std::pair<int, char>;  // (key, tag): equal keys keep the order of their tags
  std::vector<Keyed> reversed;
  for (int i = 300; i > 0; --i) reversed.push_back({i / 2, static_cast<char>('a' + i % 26)});
  const std::vector<Keyed> cases[] = {
      {},
      {{1, 'a'}},
      {{1, 'a'}, {2, 'b'}, {2, 'c'}, {5, 'd'}},
      {{1, 'a'}, {3, 'b'}, {4, 'c'}, {2, 'd'}, {5, 'e'}, {0, 'f'}},
      {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {2, 'e'}},
      reversed,  // far from order: past the budget of moves
  };
  const auto by_key = [](const Keyed& a, const Keyed& b) { return a.first < b.first; };
  for (const std::vector<Keyed>& c : cases) {
    std::vector<Keyed> expected = c;
    std::stable_sort(expected.begin(), expected.end(), by_key);
    std::vector<Keyed> sorted = c;
    stable_sort_nearly_sorted(sorted.begin(), sorted.end(), by_key);
    EXPECT_EQ(sorted, expected) << c.size();
  }
}

TEST(PlanSegments, TheLowestScoreWins) {
  using Score = std::optional<aligner::AlignmentScore>;
  using Segments = std::vector<Segment>;
  struct Case {
    const char* name;
    size_t n;
    std::vector<size_t> overflow;
    std::function<Score(size_t, size_t, bool)> score;
    std::optional<Segments> expected;
  };
  const auto alike = [](size_t first, size_t, bool broken) {
    return Score(aligner::AlignmentScore{first == 0 && !broken ? 2u : 1u, 0});
  };
  const Case cases[] = {
      {"equal sums: fewer broken rows", 4, {1}, alike, Segments{{0, 3, false}}},
      {"a cheaper break wins", 4, {1},
       [](size_t first, size_t last, bool broken) {
         return Score(aligner::AlignmentScore{!broken && first == 0 && last == 3 ? 5u : 1u, 0});
       },
       Segments{{0, 1, true}, {2, 3, false}}},
      {"equal sums and counts: the earlier break", 5, {1, 2},
       [](size_t first, size_t last, bool broken) {
         if (!broken && first == 0) return Score();
         return Score(aligner::AlignmentScore{first == 0 ? 1u : 2u, 0});
       },
       Segments{{0, 1, true}, {2, 4, false}}},
      {"the second score breaks a tie of the first", 4, {1},
       [](size_t first, size_t, bool broken) {
         return broken ? Score(aligner::AlignmentScore{}) : Score(aligner::AlignmentScore{1, first == 0 ? 3u : 0u});
       },
       Segments{{0, 1, true}, {2, 3, false}}},
      {"no acceptable plan", 3, {1}, [](size_t, size_t, bool) { return Score(); }, std::nullopt},
      {"an overflowing last row may end the only segment", 2, {1},
       [](size_t, size_t, bool broken) { return broken ? Score(aligner::AlignmentScore{}) : Score(); },
       Segments{{0, 1, true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_segments(c.n, c.overflow, c.score), c.expected) << c.name;
}

TEST(NodeWidth, Measurements) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<NodeWidth> expected;
  };
  const Case cases[] = {
      {"a name", "x = y\n", std::nullopt},
      {"a sum of names", "x = a + b\n", std::nullopt},
      {"a call with a list argument", "x = f(a, [1, 2])\n", NodeWidth{12, 2, false}},
      {"the call as a right operand", "x = y + f(a, [1, 2])\n", NodeWidth{16, 6, true}},
      {"a three-line call is joined", "x = f(a,\n      b,\n      c)\n", NodeWidth{10, 2, false}},
      {"a comment inside", "x = f(a,  # c\n      b)\n", std::nullopt},
      {"a trailing comment is not counted", "x = f(a, b)  # note\n", NodeWidth{7, 2, false}},
  };
  for (const Case& c : cases) {
    SourceContext ctx = testing::parse_or_die(c.text);
    const rules::Reservations r = reservations();
    const pending::PendingEdits pending = pending::pending_edits(ctx, r.fstrings, r.stranding);
    ReservationMeasurer measurer{.one_row = r.one_row, .colons = std::nullopt, .forecast = pending.forecast,
                                 .context = ctx};
    const syntax::Stmt& statement = *ctx.module().body[0];
    const syntax::Expr& value = *assigned_value(statement);
    EXPECT_EQ(measure_node_width(measurer, value, source::ParenParent::of(statement), 0), c.expected) << c.name;
  }
}

// Whether a value spans lines is told by cheaper tests first (a call's text before its opener
// is looked up, another value's one-row form before its opener): the answer and the measurement
// kept must be those of `measure_node_width` at base 0.
TEST(NodeWidth, ValueSpansLinesKeepsTheMeasurement) {
  struct Case {
    const char* name;
    const char* text;
    bool rejoins;  // `rejoin.closes`: reflow-calls joins calls
    bool spans;
    bool taken;
  };
  const Case cases[] = {
      {"a one-line value is not measured", "x = f(a, b)\n", true, false, false},
      {"a three-line call is joined", "x = f(a,\n      b,\n      c)\n", true, true, true},
      {"a call not joined has no width", "x = f(a,\n      b)\n", false, false, true},
      {"a call with a comment inside", "x = f(a,  # c\n      b)\n", true, false, true},
      {"a call broken before its arguments", "x = (f\n     )(a,\n       b)\n", true, false, true},
      {"a call whose arguments break only at a bracket", "x = f(\n    a)\n", true, true, true},
      {"a list across lines is joined", "x = [1,\n     2]\n", true, true, true},
      {"a one-item display no rule explodes still fits", "x = [\n    1\n]\n", true, true, true},
      {"a list too wide for one row", "x = [aaaaaaaaaaaaaaaaaaaa,\n     bbbbbbbbbbbbbbbbbbbb,\n     cccc]\n",
       true, false, true},
      {"a list with a comment inside", "x = [1,  # c\n     2]\n", true, false, true},
      {"a sum across lines is no bracket", "x = (a +\n     b)\n", true, false, true},
      {"a comprehension across lines", "x = [i\n     for i in y]\n", true, true, true},
      {"an augmented assignment", "x += f(a,\n       b)\n", true, true, true},
      {"an annotated assignment", "x: int = g(a,\n           b)\n", true, true, true},
      {"a trailing comma keeps the call exploded", "x = g(\n    a,\n)\n", true, false, true},
  };
  for (const Case& c : cases) {
    SourceContext ctx = testing::parse_or_die(c.text);
    rules::Reservations r = reservations(40);
    r.one_row.rejoin.closes = c.rejoins;
    const Measuring measuring(r, ctx);
    const syntax::Stmt& statement = *ctx.module().body[0];
    ValueMeasurement measured;
    EXPECT_EQ(value_spans_lines(measuring.measurer, statement, measured), c.spans) << c.name;
    EXPECT_EQ(measured.taken, c.taken) << c.name;
    const std::optional<NodeWidth> at_zero = measure_node_width(
        measuring.measurer, *assigned_value(statement), source::ParenParent::of(statement), 0);
    if (measured.taken) {
      EXPECT_EQ(measured.at_zero, at_zero) << c.name;
    }
  }
}

TEST(NodeWidth, AKeywordFormCallHasNoJoinedWidth) {
  SourceContext ctx = testing::parse_or_die("x = f(a,\n      b)\n");
  rules::Reservations r = reservations();
  r.one_row.rejoin.cap = 1;  // more arguments than one: reflow-calls names them
  const pending::PendingEdits pending = pending::pending_edits(ctx, r.fstrings, r.stranding);
  ReservationMeasurer measurer{.one_row = r.one_row, .colons = std::nullopt, .forecast = pending.forecast,
                               .context = ctx};
  const syntax::Stmt& statement = *ctx.module().body[0];
  EXPECT_EQ(measure_node_width(measurer, *assigned_value(statement), source::ParenParent::of(statement), 0),
            std::nullopt);
  r.one_row.rejoin.cap.reset();
  measurer.one_row = r.one_row;
  EXPECT_TRUE(value_spans_lines(measurer, statement));
}

TEST(NodeWidth, APendingConversionChangesTheWidth) {
  SourceContext ctx = testing::parse_or_die("x = f('%s' % (a,))\n");
  rules::Reservations r = reservations();
  r.fstrings = rules::PreferFstringSettings{.code_line_length = 88, .percent = true, .str_format = true};
  const pending::PendingEdits pending = pending::pending_edits(ctx, r.fstrings, r.stranding);
  ReservationMeasurer measurer{.one_row = r.one_row, .colons = std::nullopt, .forecast = pending.forecast,
                               .context = ctx};
  const syntax::Stmt& statement = *ctx.module().body[0];
  const std::optional<NodeWidth> w =
      measure_node_width(measurer, *assigned_value(statement), source::ParenParent::of(statement), 4);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width, 4 + std::string("f(f'{a!s}')").size());
}

}  // namespace
}  // namespace velin::primitives::reserve
