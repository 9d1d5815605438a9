#include "rules/prune_inert_imports/prune_inert_imports.h"

#include <fmt/format.h>

#include "primitives/imports/pruning/pruning.h"
#include "rules/prune_inert_imports/plan.h"
#include "source/source_context.h"

namespace velin::rules::prune_inert_imports {

std::vector<diagnostics::Fix> PruneInertImports::rewrite(const source::SourceContext& source) const {
  const ImportPruningPlan plan = plan_import_pruning(settings(), source);
  return primitives::imports::apply_import_drops(settings().folds, source, plan.drops, kId);
}

std::vector<diagnostics::Diagnostic> PruneInertImports::lint(const source::SourceContext& source) const {
  constexpr std::string_view kPackageAdvice =
      "Dropping it from a package's `__init__` changes what the package re-exports, so remove the line by hand "
      "once nothing outside this file reads it";
  constexpr std::string_view kModuleAdvice =
      "This module writes no `__all__` and binds no name of its own, so nothing in it distinguishes a name a "
      "sibling imports from a binding the module stopped using. List the name in `__all__` or remove the import "
      "by hand to settle which it is";
  std::vector<diagnostics::Diagnostic> findings;
  for (const InertImportReport& report : plan_import_pruning(settings(), source).reports) {
    findings.push_back(diagnostics::Diagnostic{
        .message = fmt::format("`{}` is imported and never referenced. {}", report.name,
                               report.in_package_init ? kPackageAdvice : kModuleAdvice),
        .rule = kId,
        .range = report.range,
        .severity = diagnostics::Severity::kLint});
  }
  return findings;
}

}  // namespace velin::rules::prune_inert_imports
