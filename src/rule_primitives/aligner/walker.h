// The state one align rule carries through a file: its settings, the fixes and edits written so
// far, the column shifts other alignments make on lines, and the keys that keep members whose
// lines were already re-spaced in front of their gaps apart from members whose lines were not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/settings.h"
#include "rule_primitives/aligner/members.h"
#include "rule_registry/registry.h"
#include "source/edit/edit.h"
#include "source/source_context.h"

namespace velin::primitives::aligner {

/// A column shift another alignment makes on a line: positive when it widens the line.
struct RowShift {
  TextRange gap;
  uint32_t line_start = 0;
  int64_t shift = 0;

  bool operator==(const RowShift&) const = default;
};

/// One align rule's pass over a file. A rule's own walker may add fields of its own.
struct AlignWalker {
  rules::AlignSettings settings;
  std::vector<std::vector<edit::Edit>> fixes;  // one edit list per written run
  std::vector<edit::Edit> edits;              // every edit emitted so far, sorted by start
  std::vector<RowShift> row_shifts;           // sorted by line start; read through `shifts()`
  rules::RuleId rule{};                       // for every suppression test
  const source::SourceContext* context = nullptr;
  /// When set, gives `row_shifts` on their first read, for shifts that cost an analysis of the
  /// whole file while most files hold no run that reads them.
  std::function<std::vector<RowShift>()> row_shifts_source;

  /// `row_shifts`, first filled from `row_shifts_source` when that is set.
  std::span<const RowShift> shifts();
};

/// Adds `edit` to the walker's emitted edits, before the edits that start at the same offset.
void record_emitted(AlignWalker& walker, edit::Edit edit);

/// The member's indent width plus the change in display width that the walker's emitted edits
/// lying wholly inside [line start, gap start) make to that text; saturating, never wrapping.
///
///   x = f(a=1)      an earlier run widened "f(" to "f( ": the key of `a=` grows by 1
size_t walker_key(const AlignWalker& walker, const AlignMember& member);

/// `is_alignable_run` with `walker_key` in place of the indent width.
bool run_is_alignable(std::span<const AlignMember> members, const AlignWalker& walker);

/// The walker's fixes as a rule returns them, one per written run, in writing order; the walker
/// is left without fixes.
std::vector<diagnostics::Fix> take_fixes(AlignWalker& walker);

}  // namespace velin::primitives::aligner
