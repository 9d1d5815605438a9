/*
 * Sorts siblings in two passes over a module. The member pass and the docstring pass first collect
 * edits inside single statements; these are sorted and stripped of suppressed ones, then handed to
 * the body planner, which splices them into the text of the blocks it reorders. What comes back is
 * split into fixes at notebook cell boundaries. The forecast side runs apart from this and only
 * fills a table of planned moves.
 */
#include "rules/alphabetize_siblings/alphabetize_siblings.h"

#include <algorithm>
#include <span>
#include <utility>

#include "primitives/imports/runs.h"
#include "rule_primitives/reserve/moves.h"
#include "rule_primitives/siblings/siblings.h"
#include "rules/alphabetize_siblings/body_plan.h"
#include "rules/alphabetize_siblings/docstrings.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "source/suppression/suppressions.h"

namespace velin::rules::alphabetize_siblings {
namespace {

/// The sort side of the planned moves the "columns" analysis forms its runs in.
void plan_sort_moves(const Reservations& reservations, const source::SourceContext& ctx,
                     primitives::reserve::PlannedMoves& moves, primitives::reserve::PlanMemos memos) {
  // Without sort settings there is nothing to forecast, and `moves` stays as it came.
  if (!reservations.sorts) return;
  for (auto& [start, layout] : planned_sort_ranges(*reservations.sorts, ctx, memos)) {
    moves.insert_or_assign(start, std::move(layout));
  }
}

void sort_edits(std::vector<diagnostics::Edit>& edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a < b; });
}

/// One fix per run of `edits` (sorted) that no notebook cell boundary separates.
std::vector<diagnostics::Fix> fixes_per_cell(const source::SourceContext& source,
                                             std::span<const diagnostics::Edit> edits) {
  std::vector<diagnostics::Fix> fixes;
  // Grouping relies on sorted edits. With a cell boundary at 13, edits starting at 7 and 20 become
  // two fixes; with no boundary they share one.
  primitives::edit::CellEditGroups groups{edits, source.cell_boundaries()};
  while (auto group = primitives::edit::next_cell_edit_group(groups))
    fixes.push_back(diagnostics::Fix{std::move(*group)});
  return fixes;
}

}  // namespace

std::vector<diagnostics::Edit> pending_edits(const source::SourceContext& source,
                                             std::vector<diagnostics::Edit> edits) {
  sort_edits(edits);
  const suppression::Suppressions& suppressions = source.suppressions();
  if (!suppressions.vetoes_nothing()) {
    // Suppressed edits must go before planning, or the planner would write them into the text of a
    // block it moves.
    std::erase_if(edits, [&](const diagnostics::Edit& e) {
      return suppression::is_suppressed(suppressions, e.range.start, e.range.end,
                                        RuleId::kAlphabetizeSiblings);
    });
  }
  return edits;
}

std::vector<diagnostics::Fix> cell_fixes(const source::SourceContext& source,
                                         std::vector<diagnostics::Edit> edits) {
  return fixes_per_cell(source, pending_edits(source, std::move(edits)));
}

std::vector<diagnostics::Fix> AlphabetizeSiblings::rewrite(const source::SourceContext& source) const {
  const source::Statements module = source::statements_of(source.module().body);
  if (module.empty()) return {};
  const AlphabetizeSiblingsSettings& s = settings();
  primitives::siblings::SiblingReorderer reorderer{
      {}, source, s.code_width, s.sort_dict_keys, s.sort_dunder_lists, s.first_party};
  primitives::siblings::reorder_blocks(reorderer, source.module().body);
  if (s.sort_docstring_entries) {
    // Docstring edits join the same list so that they pass through the same sorting and
    // suppression.
    for (diagnostics::Edit& e : docstring_entry_edits(source)) reorderer.edits.push_back(std::move(e));
  }
  const std::vector<diagnostics::Edit> pending = pending_edits(source, std::move(reorderer.edits));

  // The field limit and keep directive are neutral here because they belong to a class; the
  // planner sets them for each class body it plans in full.
  const SortContext context{.first_party = s.first_party,
                            .pending_edits = pending,
                            .source = source,
                            .positional_limit = 0,
                            .future_annotations = primitives::imports::has_future_annotations(module),
                            .group_imports = s.group_imports,
                            .group_methods = s.group_methods,
                            .sort_definitions = s.sort_definitions,
                            .keep_directive = false};
  BodyPlan plan = apply_alphabetize(context, module, 0, BodyScope::kModuleBody);
  std::vector<diagnostics::Fix> fixes = body_plan_fixes(plan, source);
  // Inner edits come from blocks pinned by a suppression, whose own text stays in place. Without
  // them the plan's fixes are already split by cell.
  if (plan.inner_edits.empty()) return fixes;
  std::vector<diagnostics::Edit> edits = std::move(plan.inner_edits);
  for (diagnostics::Fix& fix : fixes) {
    for (diagnostics::Edit& e : fix.edits) edits.push_back(std::move(e));
  }
  // Block edits were appended after the inner ones, so source order has to be restored before
  // regrouping.
  sort_edits(edits);
  return fixes_per_cell(source, edits);
}

// Until this entry is in the context's table, planned moves stay empty even with sort settings
// present.
void add_forecasters(source::Forecasters& table) {
  table.with<primitives::reserve::SortMovesSlot>(&plan_sort_moves);
}

}  // namespace velin::rules::alphabetize_siblings
