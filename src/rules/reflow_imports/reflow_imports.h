// reflow-imports: an import block laid out one module per line. A comma-joined `import a, b`
// becomes one statement per module; repeated `from m import …` statements of one run merge into
// the first, naming each member once; a one-line `from` import whose line would pass the import
// line budget is written as several one-line `from` imports, each within it. Widths are judged
// as the block will stand once the later import, ordering, spacing and alignment rules have run.
//
//   import os, sys            import os
//   from a import y     ->    import sys
//   from a import x           from a import x, y
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "rule_base/rule.h"
#include "rules/reflow_imports/state.h"
#include "source/statement_queries.h"

namespace velin::rules::reflow_imports {

class ReflowImports final : public RuleBase<ReflowImports, RuleId::kReflowImports> {
 public:
  using RuleBase::RuleBase;

  /// One fix per merge (its first statement's rewrite and its folded members' deletions) and one
  /// per split statement: a sequence's merges, then its splits, then its nested suites.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

/// Appends to the state's fixes those of `statements` (the sequence [start, end)) and,
/// recursively, of the suites nested in it.
void reflow_import_block(ReflowState& state, source::Statements statements, uint32_t start, uint32_t end,
                         bool module_level, bool keep);

/// The answers of `reflow_pruned_import` for one file, the module body planned once, on the
/// first question about a `from` import. `source` must outlive it.
class PrunedImportPlanner {
 public:
  PrunedImportPlanner(const ReflowImportsSettings& settings, const source::SourceContext& source);

  std::optional<std::vector<size_t>> operator()(size_t index);

 private:
  ReflowState state_;
  bool planned_ = false;
  std::optional<std::vector<MergeGroup>> groups_;
};

/// The indices of the members of module statement `index` that reflow-imports will write on the
/// statement's first row when it splits it; none when it plans no split there.
std::optional<std::vector<size_t>> reflow_pruned_import(const ReflowImportsSettings& settings,
                                                        const source::SourceContext& source, size_t index);

/// Puts this rule's forecast into `table`: the import drops' kept-members planner, answered by
/// `PrunedImportPlanner`.
void add_forecasters(source::Forecasters& table);

}  // namespace velin::rules::reflow_imports
