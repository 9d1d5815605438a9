// The layout of the "columns" analysis (the columns later rules will add, per line) and how it
// is carried across an incremental reparse: its three entry lists are mapped into the new text,
// entries measured in a re-parsed stretch are dropped, and the result, with the stretches to
// re-measure and the windows' new ranges, becomes the next model's seed ("columns_seed"), from
// which the "columns" build starts when its settings compare equal. Any stored range that does
// not map gives up the carry (the analysis is then rebuilt from scratch).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "source/facet.h"
#include "source/reparse/carry.h"
#include "source/statement_queries.h"
#include "syntax/text_range.h"

namespace velin::primitives::columns {

using syntax::TextRange;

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
/// The carried form: the old lists carried into the new text, the stretches to re-measure and
/// the new ranges of the reparse windows.
struct CarriedColumns {
  ColumnsLists lists;
  std::vector<RemeasureSpan> remeasure;
  std::vector<TextRange> windows;
};

/// Marks the top-level statements that overlap a window and returns the stretches to re-measure.
using RemapReservations = std::vector<RemeasureSpan> (*)(source::Statements top_level, TextRange scope,
                                                         std::span<const TextRange> old_windows,
                                                         std::span<const ReservationEntry> entries);

/// The lists carried through the batch, with the stretches `pairs` (old text) that
/// `remap_reservations_after_edit` returned for them; none when a stored range does not map.
std::optional<CarriedColumns> carry_columns_lists(const ColumnsLists& old, std::span<const RemeasureSpan> pairs,
                                                  const source::WindowCarry& in);

/// The seed facet: the "columns" analysis of the model before the last batch, carried.
template <class SettingsT>
struct ColumnsSeed : CarriedColumns {
  static constexpr source::FacetId kFacetId = source::FacetId::kColumnsSeed;
  using Settings = SettingsT;
};

/// The "columns" facet for a settings record `SettingsT`; `Derived` is the analysis type and
/// holds its `ColumnsLists lists`. Carried into `ColumnsSeed<SettingsT>` with `Remap`.
template <class Derived, class SettingsT, RemapReservations Remap>
struct ColumnsFacet {
  static constexpr source::FacetId kFacetId = source::FacetId::kColumns;
  using Settings = SettingsT;

  static std::optional<ColumnsSeed<SettingsT>> carry_before_splice(const Derived& old, const source::WindowCarry& in) {
    std::vector<RemeasureSpan> pairs = Remap(in.old_top_level, TextRange(0, in.old_length), in.old_windows,
                                             old.lists.entries);
    std::optional<CarriedColumns> carried = carry_columns_lists(old.lists, pairs, in);
    if (!carried.has_value()) return std::nullopt;
    return ColumnsSeed<SettingsT>{std::move(*carried)};
  }
};

}  // namespace velin::primitives::columns
