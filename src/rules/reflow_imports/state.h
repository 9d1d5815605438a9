// The per-file working state of reflow-imports and the records its planner, packer and renderer
// share: rows, merge groups and the row map the planner leaves for the splits of one sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule_settings.h"
#include "source/edit/edit.h"
#include "source/source_context.h"

namespace velin::rules::reflow_imports {

namespace edit = primitives::edit;

/// One output line of a `from` import: the members [first, end) of its member list, written
/// after `gap` (the text between the module and the `import` keyword).
struct ImportRow {
  size_t first = 0;
  size_t end = 0;
  std::string gap;

  bool operator==(const ImportRow&) const = default;
};

/// A row the planner settled: its members and the spaces before its `import` keyword.
struct PlannedRow {
  size_t first = 0;
  size_t end = 0;
  size_t padding = 0;

  bool operator==(const PlannedRow&) const = default;
};

/// The statement indices of one merge group, the first statement first.
using MergeGroup = std::vector<size_t>;

/// What one rewrite (or one pruning question) works with.
struct ReflowState {
  const ReflowImportsSettings& settings;
  const source::SourceContext& source;
  std::string_view line_break;
  /// A `from` statement's start offset -> the rows the planner settled for it.
  std::unordered_map<uint32_t, std::vector<PlannedRow>> rows;
  std::vector<diagnostics::Fix> fixes;
};

/// A fresh state over `source`.
ReflowState make_state(const ReflowImportsSettings& settings, const source::SourceContext& source);

}  // namespace velin::rules::reflow_imports
