#include "primitives/columns/columns_carry.h"

#include <algorithm>

#include "source/reparse/edit_deltas.h"

namespace velin::primitives::columns {
namespace {

using source::reparse::Deltas;

bool overlaps_any(std::span<const TextRange> ranges, TextRange range) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) { return r.overlaps(range); });
}

/// A scope range: the whole old text becomes the whole new text, anything else slides.
std::optional<TextRange> map_scope(Deltas deltas, TextRange scope, uint32_t old_length, uint32_t new_length) {
  if (scope == TextRange(0, old_length)) return TextRange(0, new_length);
  return source::reparse::slide_range_checked(deltas, scope);
}

}  // namespace

std::optional<CarriedColumns> carry_columns_lists(const ColumnsLists& old, std::span<const RemeasureSpan> pairs,
                                                  const source::WindowCarry& in) {
  using source::reparse::map_range_through_deltas;
  const Deltas deltas = in.deltas;
  CarriedColumns carried;
  constexpr uint32_t kDroppedEntry = UINT32_MAX;
  std::vector<uint32_t> renumbered(old.entries.size(), kDroppedEntry);
  for (size_t i = 0; i < old.entries.size(); ++i) {
    const ReservationEntry& entry = old.entries[i];
    bool drop = entry.flag != 0
                    ? std::any_of(pairs.begin(), pairs.end(),
                                  [&](const RemeasureSpan& p) { return p.scope == entry.second && p.span.overlaps(entry.first); })
                    : overlaps_any(in.old_windows, entry.second);
    if (drop) continue;
    std::optional<TextRange> first = map_range_through_deltas(entry.first, deltas);
    std::optional<TextRange> second = map_scope(deltas, entry.second, in.old_length, in.new_length);
    if (!first || !second) return std::nullopt;
    renumbered[i] = static_cast<uint32_t>(carried.lists.entries.size());
    carried.lists.entries.push_back({*first, *second, entry.flag, entry.extra});
  }
  for (const ColumnSlot& slot : old.slots) {
    if (slot.entry >= renumbered.size() || renumbered[slot.entry] == kDroppedEntry) continue;
    std::optional<TextRange> range = map_range_through_deltas(slot.range, deltas);
    if (!range) return std::nullopt;
    carried.lists.slots.push_back({slot.shift, renumbered[slot.entry], *range});
  }
  for (const ReservationMark& mark : old.marks) {
    if (mark.entry >= renumbered.size() || renumbered[mark.entry] == kDroppedEntry) continue;
    std::optional<TextRange> range = map_range_through_deltas(mark.range, deltas);
    if (!range || source::reparse::markers_at_or_before(deltas, mark.offset) % 2 != 0) return std::nullopt;
    carried.lists.marks.push_back(
        {renumbered[mark.entry], *range, source::reparse::shift_at_or_before(deltas, mark.offset), mark.value});
  }
  for (const RemeasureSpan& pair : pairs) {
    std::optional<TextRange> scope = map_scope(deltas, pair.scope, in.old_length, in.new_length);
    if (!scope) return std::nullopt;
    carried.remeasure.push_back({*scope, source::reparse::map_window_range(deltas, pair.span)});
  }
  carried.windows.assign(in.new_windows.begin(), in.new_windows.end());
  return carried;
}

}  // namespace velin::primitives::columns
