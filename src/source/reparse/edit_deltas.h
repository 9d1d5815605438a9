// Translation of old-text offsets and ranges into the text after an applied edit batch, each
// function with its own rule at the edges of an edited span. Pure arithmetic over the batch's
// sorted `EditDelta` markers: a pair of binary searches per range, with a constant-time path for
// offsets after the last marker.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "source/edit/edit.h"
#include "source/edit/edit_delta.h"
#include "source/line_index.h"
#include "syntax/text_range.h"

namespace velin::source::reparse {

using primitives::edit::Edit;
using primitives::edit::EditDelta;
using syntax::TextRange;
using Deltas = std::span<const EditDelta>;

/// The number of markers whose old offset is at most `x`.
size_t markers_at_or_before(Deltas deltas, uint32_t x);
/// The number of markers whose old offset is below `x`.
size_t markers_before(Deltas deltas, uint32_t x);

/// `x` shifted by the last marker at or before it (unchanged when there is none).
uint32_t shift_at_or_before(Deltas deltas, uint32_t x);
/// `x` shifted by the last marker strictly before it (unchanged when there is none).
uint32_t shift_before(Deltas deltas, uint32_t x);

/// `shift_at_or_before` and `shift_before` for offsets met in nearly ascending order (tokens, or
/// the ranges of a tree walked in source order): each search starts from the marker count of the
/// previous offset, so a walk costs a step or two per offset instead of a search over every
/// marker. Any order gives the same answers.
class DeltaCursor {
 public:
  explicit DeltaCursor(Deltas deltas) : deltas_(deltas) {}
  uint32_t shift_at_or_before(uint32_t x) { return moved(x, count(x, true)); }
  uint32_t shift_before(uint32_t x) { return moved(x, count(x, false)); }
  /// `markers_at_or_before(deltas, x)`, found the same way.
  size_t count_at_or_before(uint32_t x) { return count(x, true); }
  /// `markers_before(deltas, x)`, found the same way.
  size_t count_before(uint32_t x) { return count(x, false); }
  /// `x` shifted by the last of the first `k` markers (unchanged when `k` is 0).
  uint32_t moved(uint32_t x, size_t k) const { return k == 0 ? x : x + deltas_[k - 1].shift(); }

 private:
  // The number of markers at or before `x` (`inclusive`), or strictly before it: the count of
  // the previous offset when `x` falls in the same gap between markers, else a search.
  size_t count(uint32_t x, bool inclusive) {
    const size_t k = hint_;
    const size_t n = deltas_.size();
    if (inclusive) {
      if ((k == 0 || deltas_[k - 1].old_offset <= x) && (k == n || x < deltas_[k].old_offset)) return k;
    } else {
      if ((k == 0 || deltas_[k - 1].old_offset < x) && (k == n || x <= deltas_[k].old_offset)) return k;
    }
    return search(x, inclusive);
  }
  size_t search(uint32_t x, bool inclusive);

  Deltas deltas_;
  size_t hint_ = 0;
};

/// The strict mapping: none when the start lies in [edit start, edit end), the end in
/// (edit start, edit end], or the mapped range is inverted. A range ending where an edit starts
/// or starting where one ends maps cleanly; an empty range at an insertion point maps to none.
std::optional<TextRange> map_range_through_deltas(TextRange range, Deltas deltas);
/// `map_range_through_deltas` for ranges met in ascending order of their starts: one cursor
/// follows the starts and one the ends, each going on from the previous range's.
std::optional<TextRange> map_range_through_deltas(TextRange range, DeltaCursor& starts, DeltaCursor& ends);

/// Both ends shifted by the last marker at or before them; positions inside a replaced span keep
/// their distance from its start. Aborts on an inverted result.
TextRange slide_range(Deltas deltas, TextRange range);
/// As `slide_range`, but none for an inverted result.
std::optional<TextRange> slide_range_checked(Deltas deltas, TextRange range);

/// The new range of a reparse window: it takes in insertions made exactly at either edge.
TextRange map_window_range(Deltas deltas, TextRange window);
/// `map_window_range` through a cursor, for windows met in source order.
TextRange map_window_range(DeltaCursor& cursor, TextRange window);

/// A pending edit computed on the old text, carried into the new text: none when its range does
/// not map or its mapped range overlaps (strictly) one of `windows` (new-text ranges, sorted by
/// start, pairwise disjoint).
std::optional<Edit> carry_edit_through_deltas(const Edit& edit, Deltas deltas,
                                              std::span<const TextRange> windows);
/// `carry_edit_through_deltas` for edits met in ascending order of their starts, through two
/// cursors over the same markers (see the cursor form of `map_range_through_deltas`).
std::optional<Edit> carry_edit_through_deltas(const Edit& edit, DeltaCursor& starts, DeltaCursor& ends,
                                              std::span<const TextRange> windows);

/// The line index of `new_text`, which is `old_text` (indexed by `old`) after the edits the
/// markers describe: the old index moved past the edits, equal to `LineIndex::build(new_text)`.
LineIndex edited_line_index(const LineIndex& old, std::string_view old_text, std::string_view new_text,
                            Deltas deltas);

}  // namespace velin::source::reparse
