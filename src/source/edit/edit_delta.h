// The offset markers of an applied edit batch.
//
// While a batch's sorted, non-overlapping edits are woven into the new text, two markers are
// appended per edit, in source order: (edit start, new-text length written before the edit's
// replacement) and (edit end, new-text length once the replacement is written). Both offsets are
// non-decreasing along the list; an insertion's two markers share `old_offset`, a deletion's share
// `new_offset`. The incremental reparse and the carried analyses translate old offsets with them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

namespace velin::primitives::edit {

/// One marker: `old_offset` in the text before the batch and the offset it became.
struct EditDelta {
  uint32_t old_offset = 0;
  uint32_t new_offset = 0;

  /// new_offset - old_offset, as applied with 32-bit wrap-around.
  constexpr uint32_t shift() const { return new_offset - old_offset; }
  constexpr bool operator==(const EditDelta&) const = default;
};

/// True when the markers come in pairs and both offsets never decrease along the list.
constexpr bool deltas_in_source_order(std::span<const EditDelta> deltas) {
  if (deltas.size() % 2 != 0) return false;
  for (size_t i = 1; i < deltas.size(); ++i) {
    if (deltas[i].old_offset < deltas[i - 1].old_offset || deltas[i].new_offset < deltas[i - 1].new_offset) {
      return false;
    }
  }
  return true;
}

/// `offset` of the old text in the new text: none when it lies inside a replaced span (an odd
/// number of markers at or before it); unchanged before the first marker; otherwise moved by
/// the last marker at or before it.
inline std::optional<uint32_t> map_offset_through_markers(uint32_t offset,
                                                          std::span<const EditDelta> deltas) {
  // Markers are ordered by old offset, so the count at or before `offset` is an upper bound.
  auto after = std::upper_bound(deltas.begin(), deltas.end(), offset,
                                [](uint32_t x, const EditDelta& d) { return x < d.old_offset; });
  size_t count = static_cast<size_t>(after - deltas.begin());
  if (count % 2 == 1) return std::nullopt;
  if (count == 0) return offset;
  return offset + deltas[count - 1].shift();
}

}  // namespace velin::primitives::edit
