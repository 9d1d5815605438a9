// The pruning plan: for every name of every module-level import, whether prune-inert-imports
// drops it, reports it for a person to settle, or keeps it. It reads the tree, the binding table
// and the module facts, and edits nothing.
//
// Only a repeat is dropped: an import of the same thing under the same name as an earlier one,
// with nothing between them that could give the name another value, binds what is already
// bound. Every other import is a module attribute that other modules may read, and importing it
// may run code the program relies on (registration, `import readline`), so an unreferenced one
// is reported, its deletion offered as an unsafe fix; so is an inert
// `from __future__ import annotations`, whose removal makes annotations evaluate.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "rule_base/rule_settings.h"
#include "rule_primitives/import_pruning/pruning.h"
#include "syntax/text_range.h"

namespace velin::source {
class SourceContext;
}

namespace velin::rules::prune_inert_imports {

/// Why an import is reported, which picks the advice of its finding.
enum class ReportKind : uint8_t {
  kPackageInit,        // a package `__init__` re-exports it
  kGatheringModule,    // the module only gathers names: no `__all__`, no name of its own
  kModuleAttribute,    // any other module: others may read it, its import may run code
  kFutureAnnotations,  // `from __future__ import annotations` no annotation needs
};

/// An import the rule will not drop on its own.
struct InertImportReport {
  std::string_view name;  // the bound name
  syntax::TextRange range;  // the alias
  ReportKind kind = ReportKind::kModuleAttribute;
  /// The deletion a person may choose: this alias alone, out of its statement.
  primitives::imports::ImportDrop drop;
};

struct ImportPruningPlan {
  std::vector<primitives::imports::ImportDrop> drops;  // in source order
  std::vector<InertImportReport> reports;             // statements in order, aliases in order
  /// How often the two lazily built name sets were built (0 or 1 each).
  int type_names_built = 0;
  int dotted_uses_built = 0;
};

/// Which parts of the plan a caller reads.
enum class PlanParts : uint8_t {
  kDropsAndReports,
  kDrops,  // the reports may be left out: `rewrite` applies only the drops
};

/// The plan for the module of `source` under `settings`. Asked for the drops only, it leaves the
/// binding table unbuilt when no two aliases import the same thing under the same name.
ImportPruningPlan plan_import_pruning(const PruneInertImportsSettings& settings,
                                      const source::SourceContext& source,
                                      PlanParts parts = PlanParts::kDropsAndReports);

}  // namespace velin::rules::prune_inert_imports
