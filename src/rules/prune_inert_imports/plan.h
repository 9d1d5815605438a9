// The pruning plan: for every name of every module-level import, whether prune-inert-imports
// drops it, reports it for a person to settle, or keeps it. It reads the tree, the binding table
// and the module facts, and edits nothing.
#pragma once

#include <string_view>
#include <vector>

#include "primitives/imports/pruning/pruning.h"
#include "rules/rule/rule_settings.h"
#include "syntax/text_range.h"

namespace velin::source {
class SourceContext;
}

namespace velin::rules::prune_inert_imports {

/// An unreferenced import the rule will not drop on its own.
struct InertImportReport {
  std::string_view name;  // the bound name
  syntax::TextRange range;  // the alias
  bool in_package_init = false;
};

struct ImportPruningPlan {
  std::vector<primitives::imports::ImportDrop> drops;  // in source order
  std::vector<InertImportReport> reports;             // statements in order, aliases in order
  /// How often the two lazily built name sets were built (0 or 1 each).
  int type_names_built = 0;
  int dotted_uses_built = 0;
};

/// The plan for the module of `source` under `settings`.
ImportPruningPlan plan_import_pruning(const PruneInertImportsSettings& settings, const source::SourceContext& source);

}  // namespace velin::rules::prune_inert_imports
