// Carrying the "stranded" and "columns" analyses of a source model across an applied edit batch,
// and their trace lines.
//
// The analyses themselves belong to the rule families that build them; the reparse knows only
// their declared layouts, below, and reaches their builders through `CarryHooks`, installed once
// at start-up. Without hooks a filled slot is not carried (outcome dropped): it is rebuilt on
// next use.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/edit/edit.h"
#include "source/reparse/edit_deltas.h"
#include "source/source_context.h"
#include "source/statement_queries.h"

namespace velin::source::reparse {

/// The result of carrying one analysis across one batch, as traced.
enum class CarryOutcome : uint8_t {
  kAbsent = 0,    // never built on the old model; the new slot stays empty
  kCarried = 1,   // mapped through the batch; fills the new slot
  kDeclined = 2,  // a member of the batch does not keep it; the new slot stays empty
  kDropped = 3,   // carrying failed; rebuilt on next use
};

/// "absent", "carried", "declined" or "dropped".
std::string_view carry_outcome_name(CarryOutcome outcome);

/// Writes "carry\t{rule}\t{facet}\t{outcome}" to stderr when `VELIN_CARRY_TRACE` is set.
void trace_carry(std::string_view rule_id, std::string_view facet, CarryOutcome outcome);

/// The "stranded" slot's analysis: the pending edits of strip-stranded-padding, sorted by start.
using StrandedEdits = std::vector<primitives::edit::Edit>;

/// The three entry lists of the "columns" analysis.
struct ReservationEntry {
  TextRange first;
  TextRange second;  // the scope the entry was measured in; [0, text length] for the whole text
  uint8_t flag = 0;
  uint8_t extra = 0;
  bool operator==(const ReservationEntry&) const = default;
};
struct ColumnSlot {
  int64_t shift = 0;
  uint32_t entry = 0;  // index into the entry list
  TextRange range;
  bool operator==(const ColumnSlot&) const = default;
};
struct ReservationMark {
  uint32_t entry = 0;  // index into the entry list
  TextRange range;
  uint32_t offset = 0;
  uint64_t value = 0;
  bool operator==(const ReservationMark&) const = default;
};
struct ColumnsLists {
  std::vector<ReservationEntry> entries;
  std::vector<ColumnSlot> slots;
  std::vector<ReservationMark> marks;
  bool operator==(const ColumnsLists&) const = default;
};
/// A stretch to re-measure: (scope range, span).
struct RemeasureSpan {
  TextRange scope;
  TextRange span;
  bool operator==(const RemeasureSpan&) const = default;
};
/// The `columns_seed` slot's analysis: the old lists carried into the new text, the stretches to
/// re-measure and the new ranges of the reparse windows.
struct CarriedColumns {
  ColumnsLists lists;
  std::vector<RemeasureSpan> remeasure;
  std::vector<TextRange> windows;
};

/// The builders the carry calls into. Every member may be null.
struct CarryHooks {
  /// The pending "stranded" edits inside `ranges` of `model`, for the settings record the old
  /// analysis was built with.
  StrandedEdits (*build_stranded)(const void* settings, const SourceContext& model,
                                  std::span<const TextRange> ranges) = nullptr;
  /// The entry lists held by a "columns" analysis.
  const ColumnsLists* (*columns_lists)(const void* analysis) = nullptr;
  /// Marks the top-level statements that overlap a window and returns the stretches to re-measure.
  std::vector<RemeasureSpan> (*remap_reservations_after_edit)(Statements top_level, TextRange scope,
                                                              std::span<const TextRange> old_windows,
                                                              std::span<const ReservationEntry> entries) = nullptr;
};

/// Installs the hooks for the rest of the process (call before any worker starts).
void install_carry_hooks(const CarryHooks& hooks);
/// The installed hooks (all null until installed).
CarryHooks carry_hooks();

/// Carries the "stranded" slot's old value into `model` (new offsets) and returns the outcome.
/// `new_windows` are the windows' new ranges, sorted.
CarryOutcome carry_stranded(const std::optional<CarriedAnalysis>& old_slot, const SourceContext& model,
                            Deltas deltas, std::span<const TextRange> new_windows);

/// The "columns" carried form, computed from the old slot over the old module; stored into the
/// new model's `columns_seed` slot by `store_columns_seed`.
struct ColumnsCarry {
  CarryOutcome outcome = CarryOutcome::kAbsent;
  CarriedAnalysis seed;  // filled when carried
};
ColumnsCarry carry_columns(const std::optional<CarriedAnalysis>& old_slot, Statements old_top_level,
                           uint32_t old_length, uint32_t new_length, Deltas deltas,
                           std::span<const TextRange> old_windows, std::span<const TextRange> new_windows);

}  // namespace velin::source::reparse
