/*
 * Checks the import layout on small parsed snippets, from the plan to the finished fixes. The
 * tests cover the first-row forecast, the deletions carried by each merge, the merge groups found
 * in a run, and the packing of rows at a shared `import` column. Expected rows are written as
 * first member, end member and the padding before `import`, so their numbers follow directly from
 * the widths of the snippets.
 */
#include "rules/reflow_imports/reflow_imports.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules/reflow_imports/planner.h"
#include "rules/reflow_imports/rows.h"
#include "source/context_queries.h"
#include "source/source_context.h"
#include "source/testing/parsed_context.h"

namespace velin::rules::reflow_imports {
namespace {

using source::testing::parsed_context;

// Leaves align_settings unset, so rows are judged without a shared column. The default budget of
// 120 is wider than the snippets used with it; tests that need a split pass a small one.
ReflowImportsSettings plain(uint64_t budget = 120, bool sorts = true) {
  ReflowImportsSettings settings;
  settings.import_line_length = budget;
  settings.merge_members = true;
  settings.sorts = sorts;
  settings.split_multi_module = true;
  return settings;
}

TEST(ReflowPrunedImport, Table) {
  struct Case {
    const char* name;
    std::string input;
    size_t index;
    ReflowImportsSettings settings;
    std::optional<std::vector<size_t>> expected;
  };
  ReflowImportsSettings no_split = plain();
  no_split.split_multi_module = false;
  // `from m import c, a, b` takes 21 characters, one over the budget of 20, while two one-letter
  // members take 18. Sorted, the first row is a, b (aliases 1 and 2); unsorted, it is c, a
  // (aliases 0 and 1). In the merge group case the same long line gives none, because the second
  // statement folds into it.
  const Case cases[] = {
      {"comma-joined import", "import a, b\n", 0, plain(), std::vector<size_t>{0}},
      {"comma-joined import, splitting off", "import a, b\n", 0, no_split, std::nullopt},
      {"single import", "import a\n", 0, plain(), std::nullopt},
      {"comma-joined import after other code", "x = 1; import a, b\n", 1, plain(), std::nullopt},
      {"from import in a merge group", "from m import c, a, b\nfrom m import d\n", 0, plain(20), std::nullopt},
      {"from import that fits", "from m import a, b\n", 0, plain(), std::nullopt},
      {"from import that splits: its first row, sorted", "from m import c, a, b\n", 0, plain(20),
       std::vector<size_t>{1, 2}},
      {"from import that splits, unsorted", "from m import c, a, b\n", 0, plain(20, false),
       std::vector<size_t>{0, 1}},
      {"repeated member written once", "from m import b, a, b, cc\n", 0, plain(20), std::vector<size_t>{0, 1, 2}},
      {"not an import", "x = 1\n", 0, plain(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext ctx = parsed_context(c.input);
    EXPECT_EQ(reflow_pruned_import(c.settings, ctx, c.index), c.expected);
  }
}

// Follows the same steps as ReflowImports::rewrite, but takes the settings directly instead of
// going through a rule object.
std::vector<diagnostics::Fix> rewrite_of(const ReflowImportsSettings& settings, const source::SourceContext& ctx) {
  ReflowState state = make_state(settings, ctx);
  reflow_import_block(state, source::top_level_statements(ctx), 0, static_cast<uint32_t>(ctx.text().size()), true,
                      false);
  return std::move(state.fixes);
}

// Folded members of two groups that stand next to each other: each merge deletes its own
// members' lines, no deletion appears in two fixes, and every folded line goes once.
TEST(ReflowImportBlock, InterleavedGroupsDeleteTheirOwnMembers) {
  // The groups are {0, 2} and {1, 3}, so the folded statements 2 and 3 are neighbours with a blank
  // line between them. That blank line must go with exactly one deletion, here the second.
  const source::SourceContext ctx = parsed_context("from a import x\nfrom b import y\nfrom a import z\n\nfrom b import w\nv = 1\n");
  const std::vector<diagnostics::Fix> fixes = rewrite_of(plain(), ctx);
  ASSERT_EQ(fixes.size(), 2u);
  const std::string_view text = ctx.text();
  // Collects only the text that deletions remove, so the rewrite of each group's first statement
  // does not show up in the comparison.
  auto deleted = [&](const diagnostics::Fix& fix) {
    std::string out;
    for (const edit::Edit& e : fix.edits) {
      if (e.is_deletion()) out.append(text.substr(e.range.start, e.range.end - e.range.start));
    }
    return out;
  };
  EXPECT_EQ(deleted(fixes[0]), "from a import z\n");
  EXPECT_EQ(deleted(fixes[1]), "\nfrom b import w\n");
}

TEST(ReflowImportBlock, NoMergeAcrossANotebookCell) {
  const std::string text = "from a import x\nfrom a import y\n";
  // The first line is 15 characters and a line break, so offset 16 starts a new cell exactly at
  // the second import. The same text as a single cell does merge, which shows that the boundary
  // alone prevents it.
  const source::SourceContext split = parsed_context(text, {0, 16});
  EXPECT_TRUE(rewrite_of(plain(), split).empty());
  const source::SourceContext whole = parsed_context(text, {0});
  EXPECT_EQ(rewrite_of(plain(), whole).size(), 1u);
}

TEST(PlanImportRuns, GroupsAndRows) {
  struct Case {
    const char* name;
    std::string input;
    bool keep;
    std::optional<std::vector<MergeGroup>> groups;
  };
  // None stands for a sequence without imports, an empty list for imports of which none merge.
  // Groups hold statement indices: in the keep case with `import b`, statements 0 and 2 share a
  // module but are not adjacent, so they stay apart.
  const Case cases[] = {
      {"no import", "x = 1\n", false, std::nullopt},
      {"a run without repeats", "import a\nfrom b import c\n", false, std::vector<MergeGroup>{}},
      {"groups listed by their first statement", "from b import x\nfrom a import y\nfrom b import z\nfrom a import w\n",
       false, std::vector<MergeGroup>{{0, 2}, {1, 3}}},
      {"under the keep flag only neighbours", "from a import x\nimport b\nfrom a import y\n", true,
       std::vector<MergeGroup>{}},
      {"under the keep flag neighbours merge", "from a import x\nfrom a import y\n", true,
       std::vector<MergeGroup>{{0, 1}}},
      {"a call ends the run", "from a import x\nf()\nfrom a import y\n", false, std::vector<MergeGroup>{}},
      {"a star import never merges", "from a import *\nfrom a import y\n", false, std::vector<MergeGroup>{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext ctx = parsed_context(c.input);
    const ReflowImportsSettings settings = plain();
    ReflowState state = make_state(settings, ctx);
    EXPECT_EQ(plan_import_runs(state, source::top_level_statements(ctx), 0, static_cast<uint32_t>(ctx.text().size()),
                               true, c.keep),
              c.groups);
    EXPECT_TRUE(state.rows.empty());  // no rows are planned without alignment
  }
}

AlignSettings import_alignment(uint64_t budget) {
  AlignSettings align;
  align.buffer = 1;
  align.cap = Cap{.line_length = budget, .settling = {}, .stranding = {}};
  return align;
}

// With alignment forecast, rows are packed at the shared column and padded to it; a statement
// that fits at that column keeps one row.
TEST(PlanImportRuns, RowsAtTheSharedColumn) {
  // `from collections.abc` is 20 wide, so with a buffer of 1 the shared column is 21 and `from a`
  // (6) needs 15 spaces. One member then ends at 35 and two at 44, past 40, so each gets its own
  // row, although the unpadded line of 39 would fit. The second statement ends at exactly 40 and
  // keeps one row.
  ReflowImportsSettings settings = plain(40);
  settings.align_settings = import_alignment(40);
  const source::SourceContext ctx = parsed_context(
      "from a import bbbbbbb, ccccccc, ddddddd\nfrom collections.abc import Mapping, Set\n");
  ReflowState state = make_state(settings, ctx);
  ASSERT_TRUE(plan_import_runs(state, source::top_level_statements(ctx), 0, static_cast<uint32_t>(ctx.text().size()),
                               true, false));
  const source::Statements body = source::top_level_statements(ctx);
  EXPECT_EQ(state.rows[body[0]->range.start],
            (std::vector<PlannedRow>{{0, 1, 15}, {1, 2, 15}, {2, 3, 15}}));
  EXPECT_EQ(state.rows[body[1]->range.start], (std::vector<PlannedRow>{{0, 2, 1}}));
}

TEST(ForecastLayoutWidth, SpilledSeatTakesItsColumn) {
  const source::SourceContext ctx = parsed_context("from a import b, c\nfrom long.module import d\n");
  const source::Statements body = source::top_level_statements(ctx);
  const AlignSettings align = import_alignment(120);
  // This seat brings a finished row for members [2, 3) with padding 0 and no member widths. The
  // layout has to keep that member range and fill in only the padding.
  SeatRecord spilled{.fixed_width = 16,
                     .spilled = PlannedRow{2, 3, 0},
                     .member = *primitives::aligner::import_member(ctx, body[0]->range.start, body[0]->range.start,
                                                                   body[0]->range.end, {}),
                     .statement = 0};
  SeatRecord other{.member_widths = {1},
                   .member = *primitives::aligner::import_member(ctx, body[1]->range.start, body[1]->range.start,
                                                                 body[1]->range.end, {}),
                   .statement = 1};
  const std::vector<SeatRecord> seats{spilled, other};
  // `from long.module` is 16 wide, which puts the column at 17, so `from a` (6) gets 11 spaces and
  // the longer statement gets 1.
  const std::vector<SeatRows> rows = forecast_layout_width(120, ctx, align, seats);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rows, (std::vector<PlannedRow>{{2, 3, 11}}));  // "from a" padded to column 17
  EXPECT_EQ(rows[1].rows, (std::vector<PlannedRow>{{0, 1, 1}}));
}

}  // namespace
}  // namespace velin::rules::reflow_imports
