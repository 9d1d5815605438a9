/*
 * Turns the pruning plan into edits and findings. Both entry points compute a fresh plan for the
 * source they are given and hand its `ImportDrop` values to `apply_import_drops`, which works out
 * the text edits. `rewrite` passes the plan's drops in one batch, while `lint` passes the drop of
 * one report at a time and wraps the result in a finding. Nothing is stored between calls, so the
 * two agree because they share the settings and the planner.
 */
#include "rules/prune_inert_imports/prune_inert_imports.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "rule_primitives/import_pruning/pruning.h"
#include "rules/prune_inert_imports/plan.h"
#include "source/source_context.h"

namespace velin::rules::prune_inert_imports {

std::vector<diagnostics::Fix> PruneInertImports::rewrite(const source::SourceContext& source) const {
  const ImportPruningPlan plan = plan_import_pruning(settings(), source, PlanParts::kDrops);
  // A repeat's own comments stay to lead what follows it: they may say more than the line does.
  return primitives::imports::apply_import_drops(settings().folds, source, plan.drops, kId,
                                                 primitives::imports::LeadingComments::kStay);
}

std::vector<diagnostics::Diagnostic> PruneInertImports::lint(const source::SourceContext& source) const {
  constexpr std::string_view kPackageAdvice =
      "Dropping it from a package's `__init__` changes what the package re-exports, so remove the line by "
      "hand "
      "once nothing outside this file reads it";
  constexpr std::string_view kModuleAdvice =
      "This module writes no `__all__` and binds no name of its own, so nothing in it distinguishes a name a "
      "sibling imports from a binding the module stopped using. List the name in `__all__` or remove the "
      "import "
      "by hand to settle which it is";
  constexpr std::string_view kAttributeAdvice =
      "Other modules may still read it as an attribute of this one, and importing it may run code the "
      "program "
      "relies on, so remove it by hand once nothing does";
  std::vector<diagnostics::Diagnostic> findings;
  // The loop binds to a member of the returned temporary, which keeps the whole plan alive until
  // the loop ends, so `report` and its drop stay valid in the body.
  for (const InertImportReport& report : plan_import_pruning(settings(), source).reports) {
    std::string message;
    // There is no default case: a new `ReportKind` needs its own branch here, or its finding goes
    // out with an empty message.
    switch (report.kind) {
      case ReportKind::kPackageInit:
        message = fmt::format("`{}` is imported and never referenced. {}", report.name, kPackageAdvice);
        break;
      case ReportKind::kGatheringModule:
        message = fmt::format("`{}` is imported and never referenced. {}", report.name, kModuleAdvice);
        break;
      case ReportKind::kModuleAttribute:
        message = fmt::format("`{}` is imported and never referenced. {}", report.name, kAttributeAdvice);
        break;
      case ReportKind::kFutureAnnotations:
        message =
            "`from __future__ import annotations` is inert: no annotation here needs postponed evaluation. "
            "Without it every annotation is evaluated where it stands, and whatever reads annotations at run "
            "time "
            "sees objects instead of strings, so remove it by hand once nothing relies on that";
        break;
    }
    // The deletion is offered, never applied by `format`: only a person knows whether anything
    // outside the file reads the name or needs the import's side effects.
    std::optional<diagnostics::DiagnosticFix> fix;
    // A span of one keeps each finding's fix to its own alias. With two unreferenced members in
    // one `from` import, each fix is worked out against the unchanged source and leaves the other
    // member in place.
    std::vector<diagnostics::Fix> fixes =
        primitives::imports::apply_import_drops(settings().folds, source, std::span(&report.drop, 1), kId,
                                                primitives::imports::LeadingComments::kStay);
    // A `DiagnosticFix` holds a single edit list, so for any other number of fixes the finding is
    // still reported, just without a deletion to offer.
    if (fixes.size() == 1) {
      fix = diagnostics::DiagnosticFix{.edits = std::move(fixes.front().edits),
                                       .applicability = diagnostics::Applicability::kUnsafe};
    }
    findings.push_back(diagnostics::Diagnostic{.message = std::move(message),
                                               .fix = std::move(fix),
                                               .rule = kId,
                                               .range = report.range,
                                               .severity = diagnostics::Severity::kLint});
  }
  return findings;
}

}  // namespace velin::rules::prune_inert_imports
