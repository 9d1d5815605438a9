/*
 * Feeds small Python sources through `apply_import_drops` and compares the text that results once
 * its fixes are applied. A test parses a source into a context, names the aliases to drop by
 * statement and alias index, asks for the fixes and weaves their edits back into the text. Drops
 * point into the context's syntax tree, so the context is built first and outlives them. The last
 * tests also give the context forecasters and turn on reflow settings, which changes what a fully
 * dropped statement keeps.
 */
#include "rule_primitives/import_pruning/pruning.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/import_pruning/forecast_seams.h"
#include "rules/reflow_imports/reflow_imports.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/source_context.h"

namespace velin::primitives::imports {
namespace {

using rules::RuleId;

// Parses `text` as plain Python, or as a notebook when `cells` holds boundaries: byte offsets from
// 0 up to the size of the text. A source that does not parse ends the whole test program, since
// there is no context to hand back.
source::SourceContext context_of(std::string text, source::CellBoundaries cells = {}) {
  const source::SourceKind kind = cells.empty() ? source::SourceKind::kPython : source::SourceKind::kNotebook;
  auto ctx = source::parse_source(std::move(text), "<source>", kind, std::move(cells));
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

/// Statement index → the aliases it loses.
using DropSpec = std::vector<std::pair<size_t, std::vector<size_t>>>;

// Builds the drops straight from the syntax tree. `aliases` is a span over the tree's own list, so
// `ctx` must outlive the result. Statement indices count the whole module body, not just imports:
// in `x = 1; import os` the import is statement 1.
std::vector<ImportDrop> drops_of(const source::SourceContext& ctx, const DropSpec& spec) {
  std::vector<ImportDrop> drops;
  const source::Statements body = source::top_level_statements(ctx);
  for (const auto& [index, dropped] : spec) {
    const syntax::Stmt& s = *body[index];
    // Whatever is not a plain import is read as a from import, so a spec may name import
    // statements only.
    const syntax::List<syntax::Alias>& names = s.is<syntax::StmtImport>() ? s.as<syntax::StmtImport>().names
                                                                           : s.as<syntax::StmtImportFrom>().names;
    drops.push_back(ImportDrop{.statement_index = index,
                               .statement_range = s.range,
                               .aliases = {names.items, names.count},
                               .dropped = dropped});
  }
  return drops;
}

// Applies the edits of all fixes together, as one pass over the full text. With no fixes the text
// comes back unchanged, which is what the rows expecting 0 fixes rely on. If the edits cannot be
// woven, the expectation fails and an empty string is returned, so the remaining rows still run.
std::string applied(const source::SourceContext& ctx, const std::vector<diagnostics::Fix>& fixes) {
  std::vector<edit::Edit> all;
  for (const diagnostics::Fix& fix : fixes) all.insert(all.end(), fix.edits.begin(), fix.edits.end());
  // Edits are gathered fix by fix, so they are put in text order before weaving.
  std::ranges::sort(all, [](const edit::Edit& a, const edit::Edit& b) { return a.range.start < b.range.start; });
  std::optional<std::string> out =
      edit::weave_edits(ctx.text(), syntax::TextRange(0, static_cast<uint32_t>(ctx.text().size())), all);
  EXPECT_TRUE(out.has_value()) << "the fixes overlap";
  return out.value_or("");
}

// Switches on member merging over otherwise default reflow settings. Rows without `merge` run with
// a default `Folds` instead.
rules::Folds merging() {
  rules::Folds folds;
  folds.reflow = rules::ReflowImportsSettings{};
  folds.reflow->merge_members = true;
  return folds;
}

// `fixes` is checked apart from `output` because the text alone cannot show how the edits were
// shared out: three neighbouring imports dropped together yield one fix, not three. The last two
// fields have defaults, so a row names them only when it departs from them.
struct Case {
  const char* name;
  std::string input;
  DropSpec drops;
  std::string output;
  size_t fixes;
  bool merge = false;
  LeadingComments comments = LeadingComments::kGoAlong;
};

// Alias indices count within one statement: `{0, {1, 2}}` on `from m import a, b, c` drops b and c
// and leaves a. Many rows with a comment open with `x = 1` so that the comment is not the first
// thing in the file; a leading `# header` stays even under the default `kGoAlong`, as its own row
// shows.
TEST(ApplyImportDrops, Cases) {
  const Case cases[] = {
      {"whole statement", "import os\nimport sys\n\nx = sys.argv\n", {{0, {0}}}, "import sys\n\nx = sys.argv\n", 1},
      {"some members", "from m import a, b, c\nx = a\n", {{0, {1, 2}}}, "from m import a\nx = a\n", 1},
      {"three in a row, one deletion in the first fix", "import a\nimport b\nimport c\nx = 1\n",
       {{0, {0}}, {1, {0}}, {2, {0}}}, "x = 1\n", 1},
      {"comment goes with the import", "x = 1\n# for moves\nfrom six import moves\nfrom six import text_type\n",
       {{1, {0}}}, "x = 1\nfrom six import text_type\n", 1},
      {"comment told to stay leads what follows",
       "x = 1\n# for moves\nfrom six import moves\nfrom six import text_type\n", {{1, {0}}},
       "x = 1\n# for moves\nfrom six import text_type\n", 1, false, LeadingComments::kStay},
      {"comment told to stay, three in a row", "x = 1\n# compat\nimport a\nimport b\nimport c\ny = 2\n",
       {{1, {0}}, {2, {0}}, {3, {0}}}, "x = 1\n# compat\ny = 2\n", 1, false, LeadingComments::kStay},
      // A landing that would move an import across another leaves the comment to the next import.
      {"landing under the comment, merging", "x = 1\n# compat\nfrom six import moves\nimport os\nfrom six import text_type\n",
       {{1, {0}}}, "x = 1\n# compat\nimport os\nfrom six import text_type\n", 1, true},
      {"landing import loses members of its own",
       "x = 1\n# compat\nfrom six import moves\nimport os\nfrom six import a, b\n", {{1, {0}}, {3, {1}}},
       "x = 1\n# compat\nimport os\nfrom six import a\n", 2, true},
      {"a candidate with its own comment is skipped", "x = 1\n# compat\nfrom six import moves\n# own\nfrom six import b\n",
       {{1, {0}}}, "x = 1\n# own\nfrom six import b\n", 1, true},
      {"a divider above stays", "x = 1\n# -----------\nimport os\ny = 2\n", {{1, {0}}}, "x = 1\n# -----------\ny = 2\n", 1},
      {"an off directive above stays", "x = 1\n# velin: off\nimport os\n# velin: on\ny = 2\n", {{1, {0}}},
       "x = 1\n# velin: off\nimport os\n# velin: on\ny = 2\n", 0},
      {"a pragma above stays", "x = 1\n# type: ignore\nimport os\ny = 2\n", {{1, {0}}},
       "x = 1\n# type: ignore\ny = 2\n", 1},
      {"a file header stays", "# header\nimport os\ny = 2\n", {{0, {0}}}, "# header\ny = 2\n", 1},
      {"after code and a semicolon", "x = 1; import os\ny = 2\n", {{1, {0}}}, "x = 1\ny = 2\n", 1},
      {"before code", "import os; x = 1\n", {{0, {0}}}, "x = 1\n", 1},
      {"between code", "x = 1; import os; y = 2\n", {{1, {0}}}, "x = 1; y = 2\n", 1},
      {"two on one line, both go", "import os; import sys\nx = 1\n", {{0, {0}}, {1, {0}}}, "x = 1\n", 1},
      {"two of three on one line", "x = 1; import os; import sys\n", {{1, {0}}, {2, {0}}}, "x = 1\n", 1},
      {"a member of a shared line stays", "x = 1; from m import a, b\n", {{1, {1}}}, "x = 1; from m import a, b\n", 0},
      {"a comment inside keeps the statement", "from m import (\n    a,  # note\n)\nx = 1\n", {{0, {0}}},
       "from m import (\n    a,  # note\n)\nx = 1\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The context is a named local because the drops hold spans into its tree until the fixes have
    // been computed.
    source::SourceContext ctx = context_of(c.input);
    const std::vector<ImportDrop> drops = drops_of(ctx, c.drops);
    const std::vector<diagnostics::Fix> fixes =
        apply_import_drops(c.merge ? merging() : rules::Folds{}, ctx, drops, RuleId::kPruneInertImports, c.comments);
    EXPECT_EQ(fixes.size(), c.fixes);
    EXPECT_EQ(applied(ctx, fixes), c.output);
  }
}

// The table above counts fixes only; this test also looks inside the single fix and requires one
// edit for all three lines. The size is asserted first because `fixes[0]` must exist to be read.
TEST(ApplyImportDrops, ThreeDeletedImportsAreOneDeletion) {
  source::SourceContext ctx = context_of("import a\nimport b\nimport c\nx = 1\n");
  const std::vector<ImportDrop> drops = drops_of(ctx, {{0, {0}}, {1, {0}}, {2, {0}}});
  const std::vector<diagnostics::Fix> fixes = apply_import_drops({}, ctx, drops, RuleId::kPruneInertImports);
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].edits.size(), 1u);
}

TEST(ApplyImportDrops, NotebookDeletionStaysInItsCell) {
  // Two cells, each ending with the separator newline the reader appends.
  const std::string first = "x = 1\nimport os\n\n";
  const std::string second = "import sys\ny = sys.argv\n\n";
  // The first cell is 17 bytes and the second 25, so the boundaries are 0, 17 and 42.
  source::SourceContext ctx = context_of(first + second, {0, static_cast<uint32_t>(first.size()),
                                                          static_cast<uint32_t>(first.size() + second.size())});
  const std::vector<ImportDrop> drops = drops_of(ctx, {{1, {0}}});
  const std::vector<diagnostics::Fix> fixes = apply_import_drops({}, ctx, drops, RuleId::kPruneInertImports);
  ASSERT_EQ(fixes.size(), 1u);
  // Byte 16 is the separator newline of the first cell. Removing the `import os` line covers bytes
  // 6 to 16, end exclusive, so it may reach the separator but not take it.
  for (const edit::Edit& e : fixes[0].edits) EXPECT_LE(e.range.end, first.size() - 1);
  EXPECT_EQ(applied(ctx, fixes).substr(0, 6), "x = 1\n");
  EXPECT_NE(applied(ctx, fixes).find("import sys\n"), std::string::npos);
}

// `budget` is the import line length beyond which a from import is split. At 20, `from m import a,
// b` (18 characters) fits, while `from m import a, b, c` (21) does not.
rules::ReflowImportsSettings splitting_at(uint64_t budget) {
  rules::ReflowImportsSettings reflow;
  reflow.import_line_length = budget;
  reflow.merge_members = true;
  reflow.sorts = true;
  reflow.split_multi_module = true;
  return reflow;
}

// The forecasters with reflow-imports' planner, as the program's factory fills them.
source::Forecasters reflow_forecasters() {
  source::Forecasters table;
  rules::reflow_imports::add_forecasters(table);
  return table;
}

// The planner answers with the members reflow-imports writes on a statement's first row.
TEST(KeptMembersPlanner, AnswersForTheModuleBody) {
  source::SourceContext ctx =
      context_of("import a, b\nfrom m import c, a, b\nfrom n import x\nfrom n import y\nz = 1\n");
  EXPECT_FALSE(kept_members_planner(splitting_at(20), ctx));  // no forecasters: nothing kept
  // The forecasters must be in place before the planner is requested; the request just above, made
  // without them, came back empty.
  ctx.set_forecasters(reflow_forecasters());
  const rules::ReflowImportsSettings reflow = splitting_at(20);
  const range::KeptMembersPlanner planner = kept_members_planner(reflow, ctx);
  ASSERT_TRUE(planner);
  EXPECT_EQ(planner(0), (std::vector<size_t>{0}));     // one module per line
  // The answer holds indices into the alias list as written (c, a, b), not positions in sorted
  // order: a is 1 and b is 2.
  EXPECT_EQ(planner(1), (std::vector<size_t>{1, 2}));  // "from m import a, b" opens the split
  // Statements 2 and 3 merge into `from n import x, y`, 18 characters, which fits the budget of
  // 20.
  EXPECT_EQ(planner(2), std::nullopt);                 // merged, not split
  // Statement 4 is the assignment, for which there is nothing to keep.
  EXPECT_EQ(planner(4), std::nullopt);
}

// A statement that loses every member under a leading comment keeps what reflow-imports will
// write on its first row.
TEST(ApplyImportDrops, ReflowKeepsTheFirstRow) {
  const std::string input = "x = 1\n# compat\nfrom m import c, a, b\ny = 2\n";
  source::SourceContext ctx = context_of(input);
  ctx.set_forecasters(reflow_forecasters());
  const std::vector<ImportDrop> drops = drops_of(ctx, {{1, {0, 1, 2}}});
  rules::Folds folds;
  // Without reflow settings all three members go, and the comment above goes with them.
  EXPECT_EQ(applied(ctx, apply_import_drops(folds, ctx, drops, RuleId::kPruneInertImports)), "x = 1\ny = 2\n");
  folds.reflow = splitting_at(20);
  // The same drops now remove only c. The first row a, b stays under the comment, although the
  // drop lists all three members.
  EXPECT_EQ(applied(ctx, apply_import_drops(folds, ctx, drops, RuleId::kPruneInertImports)),
            "x = 1\n# compat\nfrom m import a, b\ny = 2\n");
}

}  // namespace
}  // namespace velin::primitives::imports
