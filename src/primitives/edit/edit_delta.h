// The offset markers of an applied edit batch.
//
// While a batch's sorted, non-overlapping edits are woven into the new text, two markers are
// appended per edit, in source order: (edit start, new-text length written before the edit's
// replacement) and (edit end, new-text length once the replacement is written). Both offsets are
// non-decreasing along the list; an insertion's two markers share `old_offset`, a deletion's share
// `new_offset`. The incremental reparse and the carried analyses translate old offsets with them.
#pragma once

#include <cstdint>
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

}  // namespace velin::primitives::edit
