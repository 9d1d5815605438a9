/*
 * Turns the layout planned for each statement sequence into text edits, collected as fixes in one
 * ReflowState. A sequence is planned first, then its merge groups are written, then the statements
 * outside those groups are split, and only then are the suites inside it visited by recursion. The
 * order matters because planning a sequence replaces the row map held in the state. A second path
 * tells which members a split statement keeps on its first row, using the same planning and
 * splitting calls on the module body without producing edits.
 */
#include "rules/reflow_imports/reflow_imports.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "primitives/comments/statement_comments.h"
#include "primitives/imports/runs.h"
#include "primitives/range/statement_deletions.h"
#include "rule_primitives/import_pruning/forecast_seams.h"
#include "rules/reflow_imports/merge.h"
#include "rules/reflow_imports/planner.h"
#include "rules/reflow_imports/rows.h"
#include "source/context_queries.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/narrow.h"
#include "syntax/suites.h"

namespace velin::rules::reflow_imports {

using syntax::TextRange;

ReflowState make_state(const ReflowImportsSettings& settings, const source::SourceContext& source) {
  return ReflowState{.settings = settings,
                     .source = source,
                     .line_break = source::line_break_text(source.line_ending()),
                     .rows = {},
                     .fixes = {}};
}

namespace {

// True when `import a, b` will be written one module per line.
bool splits_plain_import(const ReflowState& state, const syntax::Stmt& statement) {
  // The one-line condition lets split_plain_import take the text before the statement as
  // indentation: in `x = 1; import a, b` that text would be code, so the statement is left as it
  // is.
  return state.settings.split_multi_module && statement.kind == syntax::StmtKind::kImport &&
         statement.as<syntax::StmtImport>().names.size() >= 2 &&
         starts_its_line_on_one_line(state.source.text(), statement.range);
}

// Copies each alias as written, so an `as` name stays with its module: an indented `import a, b as
// c` becomes `import a`, then `import b as c` at the same indentation. The first line gets none
// added, because the replaced range begins after it.
std::optional<edit::Edit> split_plain_import(const ReflowState& state, const syntax::StmtImport& statement) {
  const std::string_view text = state.source.text();
  const uint32_t line = source::line_start(text, statement.range.start);
  const std::string_view indentation = text.substr(line, statement.range.start - line);
  std::string out;
  for (size_t k = 0; k < statement.names.size(); ++k) {
    if (k > 0) {
      out.append(state.line_break);
      out.append(indentation);
    }
    const TextRange alias = statement.names[k].range;
    out.append("import ");
    out.append(text.substr(alias.start, alias.end - alias.start));
  }
  return edit::replacement_edit(text, statement.range.start, statement.range.end, out);
}

// The merges of one sequence and the deletions of their folded members, one fix per merge; marks
// every statement of a planned group as handled.
void apply_merges(ReflowState& state, source::Statements statements, const std::vector<MergeGroup>& groups,
                  std::unordered_set<size_t>& handled) {
  std::vector<Merge> merges;
  for (const MergeGroup& group : groups) {
    // The group counts as handled even when no merge comes back for it, so its statements are not
    // split on their own either.
    handled.insert(group.begin(), group.end());
    if (std::optional<Merge> merge = merge_import_groups(state, statements, group))
      merges.push_back(std::move(*merge));
  }
  if (merges.empty()) return;
  std::vector<size_t> folded;
  for (const Merge& merge : merges) folded.insert(folded.end(), merge.group.begin() + 1, merge.group.end());
  // Groups may interleave: {0, 3} and {1, 2} collect 3, 2 here. The order matters because the
  // deletions are taken one by one below and paired with these indices by position.
  std::sort(folded.begin(), folded.end());
  // One deletion per folded member, each over its own lines (blank lines that go with a run of
  // members go with one of them): no deletion is shared by two merges.
  primitives::range::StatementDeletions deletions =
      primitives::range::statement_deletions(state.source, statements, folded, RuleId::kReflowImports);
  std::unordered_map<size_t, edit::Edit> deletion_of;
  for (size_t index : folded) {
    std::optional<edit::Edit> deletion = primitives::range::next_deletion_edit(deletions);
    VELIN_CHECK(deletion.has_value(), "invariant: every folded member holds a deletion");
    deletion_of.emplace(index, std::move(*deletion));
  }
  for (Merge& merge : merges) {
    diagnostics::Fix fix;
    // A merge without a replacement yields a fix of deletions alone. The loop starts at 1 because
    // group[0] is the statement that stays.
    if (merge.replacement) fix.edits.push_back(std::move(*merge.replacement));
    for (size_t k = 1; k < merge.group.size(); ++k) {
      auto it = deletion_of.find(merge.group[k]);
      VELIN_CHECK(it != deletion_of.end(), "invariant: every folded member holds a deletion");
      fix.edits.push_back(it->second);
    }
    state.fixes.push_back(std::move(fix));
  }
}

void reflow_statement(ReflowState& state, const syntax::Stmt& statement) {
  std::optional<edit::Edit> edit;
  if (statement.kind == syntax::StmtKind::kImport) {
    if (splits_plain_import(state, statement))
      edit = split_plain_import(state, statement.as<syntax::StmtImport>());
  } else if (statement.kind == syntax::StmtKind::kImportFrom) {
    const auto& from = statement.as<syntax::StmtImportFrom>();
    if (std::optional<SplitImport> split = split_from_import(state, from)) {
      edit = render_merged_import(state, from, split->members, split->rows);
    }
  }
  if (edit) state.fixes.push_back(diagnostics::Fix{.edits = {std::move(*edit)}});
}

// The flags depend on the kind of suite: a function body drops both, a class body is not module
// level and takes `keep` from its own comment, and the suites of other compound statements inherit
// both. A keep comment on a class therefore does not reach into its methods' bodies.
void reflow_nested_suites(ReflowState& state, source::Statements statements, bool module_level, bool keep) {
  for (const syntax::Stmt* statement : statements) {
    switch (statement->kind) {
      case syntax::StmtKind::kFunctionDef:
        reflow_import_block(state, source::statements_of(statement->as<syntax::StmtFunctionDef>().body),
                            statement->range.start, statement->range.end, false, false);
        break;
      case syntax::StmtKind::kClassDef: {
        const auto& class_def = statement->as<syntax::StmtClassDef>();
        reflow_import_block(state, source::statements_of(class_def.body), statement->range.start,
                            statement->range.end, false,
                            primitives::comments::has_keep_comment(state.source, class_def));
        break;
      }
      default:
        // A simple statement holds no suite: most statements are, and are passed over here.
        if (!syntax::has_suites(statement->kind)) break;
        for (const source::Suite& suite : source::statement_suites(*statement)) {
          reflow_import_block(state, suite.statements, suite.range.start, suite.range.end, module_level,
                              keep);
        }
        break;
    }
  }
}

}  // namespace

void reflow_import_block(ReflowState& state, source::Statements statements, uint32_t start, uint32_t end,
                         bool module_level, bool keep) {
  if (statements.empty()) return;
  // Most blocks hold no import: their plan is empty and no statement of theirs is rewritten, so
  // neither the planner nor the statements are asked.
  const bool holds_import = std::any_of(statements.begin(), statements.end(), [](const syntax::Stmt* s) {
    return primitives::imports::is_import(*s);
  });
  if (!holds_import) {
    reflow_nested_suites(state, statements, module_level, keep);
    return;
  }
  // No plan and an empty plan differ: without a plan no statement of this sequence is rewritten,
  // while an empty group list only means that nothing merges, and its statements can still be
  // split.
  if (std::optional<std::vector<MergeGroup>> groups =
          plan_import_runs(state, statements, start, end, module_level, keep)) {
    std::unordered_set<size_t> handled;
    apply_merges(state, statements, *groups, handled);
    for (size_t i = 0; i < statements.size(); ++i) {
      if (!handled.contains(i)) reflow_statement(state, *statements[i]);
    }
  }
  reflow_nested_suites(state, statements, module_level, keep);
}

std::vector<diagnostics::Fix> ReflowImports::rewrite(const source::SourceContext& source) const {
  ReflowState state = make_state(settings(), source);
  reflow_import_block(state, source::top_level_statements(source), 0, to_u32(source.text().size()), true,
                      false);
  // The move is spelled out because returning a member of a local would otherwise copy the vector.
  return std::move(state.fixes);
}

PrunedImportPlanner::PrunedImportPlanner(const ReflowImportsSettings& settings,
                                         const source::SourceContext& source)
    : state_(make_state(settings, source)) {}

// A plain `import` is answered without a plan, its first line taking alias 0 alone. A `from`
// import gets none when it belongs to a merge group, however long it is, or when split_from_import
// leaves it whole. Nested suites are not planned through state_, so the module body's rows stay in
// place between calls.
std::optional<std::vector<size_t>> PrunedImportPlanner::operator()(size_t index) {
  const source::Statements body = source::top_level_statements(state_.source);
  if (index >= body.size()) return std::nullopt;
  const syntax::Stmt& statement = *body[index];
  if (statement.kind == syntax::StmtKind::kImport) {
    if (!splits_plain_import(state_, statement)) return std::nullopt;
    return std::vector<size_t>{0};
  }
  if (statement.kind != syntax::StmtKind::kImportFrom) return std::nullopt;
  // A separate flag is needed because groups_ can also be none after planning.
  if (!planned_) {
    groups_ = plan_import_runs(state_, body, 0, to_u32(state_.source.text().size()), true, false);
    planned_ = true;
  }
  if (!groups_) return std::nullopt;
  for (const MergeGroup& group : *groups_) {
    if (std::find(group.begin(), group.end(), index) != group.end()) return std::nullopt;
  }
  const auto& from = statement.as<syntax::StmtImportFrom>();
  std::optional<SplitImport> split = split_from_import(state_, from);
  if (!split) return std::nullopt;
  // The aliases, in statement order, whose text the first row writes.
  const ImportRow& first = split->rows.front();
  const std::string_view text = state_.source.text();
  std::vector<size_t> indices;
  // With a budget of 20, sorted `from m import c, a, b` has the members a, b, c and a first row of
  // a, b, so the result is 1, 2. Matching goes by text: in `b, a, b, cc` both aliases b are
  // returned, though the row writes b once.
  for (size_t k = 0; k < from.names.size(); ++k) {
    const TextRange alias = from.names[k].range;
    const std::string_view member = text.substr(alias.start, alias.end - alias.start);
    for (size_t m = first.first; m < first.end; ++m) {
      if (split->members[m] == member) {
        indices.push_back(k);
        break;
      }
    }
  }
  return indices;
}

// Plans the module body afresh for each `from` import asked about; for several questions on one
// file, a single PrunedImportPlanner does that work once.
std::optional<std::vector<size_t>> reflow_pruned_import(const ReflowImportsSettings& settings,
                                                        const source::SourceContext& source, size_t index) {
  PrunedImportPlanner planner(settings, source);
  return planner(index);
}

namespace {

primitives::range::KeptMembersPlanner make_kept_members_planner(const ReflowImportsSettings& settings,
                                                                const source::SourceContext& source) {
  // The module body is planned once, on the first question; copies of the planner share it.
  auto planner = std::make_shared<PrunedImportPlanner>(settings, source);
  return [planner](size_t statement_index) { return (*planner)(statement_index); };
}

}  // namespace

// Registers the factory, not a planner: settings and source arrive when it is called, and planning
// waits for the first question that needs it.
void add_forecasters(source::Forecasters& table) {
  table.with<primitives::imports::KeptMembersSlot>(&make_kept_members_planner);
}

}  // namespace velin::rules::reflow_imports
