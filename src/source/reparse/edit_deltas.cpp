#include "source/reparse/edit_deltas.h"

#include <algorithm>
#include <vector>

#include "support/check.h"

namespace velin::source::reparse {

size_t markers_at_or_before(Deltas deltas, uint32_t x) {
  if (deltas.empty()) return 0;
  if (x >= deltas.back().old_offset) return deltas.size();
  auto it = std::upper_bound(deltas.begin(), deltas.end(), x,
                             [](uint32_t value, const EditDelta& d) { return value < d.old_offset; });
  return static_cast<size_t>(it - deltas.begin());
}

size_t markers_before(Deltas deltas, uint32_t x) {
  if (deltas.empty()) return 0;
  if (x > deltas.back().old_offset) return deltas.size();
  auto it = std::lower_bound(deltas.begin(), deltas.end(), x,
                             [](const EditDelta& d, uint32_t value) { return d.old_offset < value; });
  return static_cast<size_t>(it - deltas.begin());
}

uint32_t shift_at_or_before(Deltas deltas, uint32_t x) {
  size_t k = markers_at_or_before(deltas, x);
  return k == 0 ? x : x + deltas[k - 1].shift();
}

uint32_t shift_before(Deltas deltas, uint32_t x) {
  size_t k = markers_before(deltas, x);
  return k == 0 ? x : x + deltas[k - 1].shift();
}

size_t DeltaCursor::search(uint32_t x, bool inclusive) {
  const size_t n = deltas_.size();
  auto counted = [&](size_t i) { return inclusive ? deltas_[i].old_offset <= x : deltas_[i].old_offset < x; };
  size_t k = hint_;
  if (k < n && counted(k)) {
    // Forward: a few steps, then a search over the rest.
    for (int steps = 0; k < n && counted(k) && steps < 4; ++steps) ++k;
    if (k < n && counted(k)) {
      Deltas rest = deltas_.subspan(k);
      k += inclusive ? markers_at_or_before(rest, x) : markers_before(rest, x);
    }
  } else if (k > 0 && !counted(k - 1)) {
    Deltas head = deltas_.first(k);
    k = inclusive ? markers_at_or_before(head, x) : markers_before(head, x);
  }
  hint_ = k;
  return k;
}

std::optional<TextRange> map_range_through_deltas(TextRange range, Deltas deltas) {
  size_t k = markers_at_or_before(deltas, range.start);
  if (k % 2 == 1) return std::nullopt;
  uint32_t start = k == 0 ? range.start : range.start + deltas[k - 1].shift();
  size_t j = markers_before(deltas, range.end);
  if (j % 2 == 1) return std::nullopt;
  uint32_t end = j == 0 ? range.end : range.end + deltas[j - 1].shift();
  if (start > end) return std::nullopt;
  return TextRange(start, end);
}

std::optional<TextRange> map_range_through_deltas(TextRange range, DeltaCursor& starts, DeltaCursor& ends) {
  const size_t k = starts.count_at_or_before(range.start);
  if (k % 2 == 1) return std::nullopt;
  const size_t j = ends.count_before(range.end);
  if (j % 2 == 1) return std::nullopt;
  const uint32_t start = starts.moved(range.start, k);
  const uint32_t end = ends.moved(range.end, j);
  if (start > end) return std::nullopt;
  return TextRange(start, end);
}

std::optional<TextRange> slide_range_checked(Deltas deltas, TextRange range) {
  uint32_t start = shift_at_or_before(deltas, range.start);
  uint32_t end = shift_at_or_before(deltas, range.end);
  if (start > end) return std::nullopt;
  return TextRange(start, end);
}

TextRange slide_range(Deltas deltas, TextRange range) {
  uint32_t start = shift_at_or_before(deltas, range.start);
  uint32_t end = shift_at_or_before(deltas, range.end);
  VELIN_CHECK(start <= end, "assertion failed: start.raw <= end.raw");
  return TextRange(start, end);
}

TextRange map_window_range(Deltas deltas, TextRange window) {
  uint32_t end = shift_at_or_before(deltas, window.end);
  uint32_t start = std::min(shift_before(deltas, window.start), end);
  return TextRange(start, end);
}

TextRange map_window_range(DeltaCursor& cursor, TextRange window) {
  // The start first: the cursor then only moves forward, over the window and on to the next.
  const uint32_t start = cursor.shift_before(window.start);
  const uint32_t end = cursor.shift_at_or_before(window.end);
  return TextRange(std::min(start, end), end);
}

namespace {

// `edit` at its mapped range, unless that range overlaps one of `windows` (strictly).
std::optional<Edit> outside_windows(const Edit& edit, std::optional<TextRange> mapped,
                                    std::span<const TextRange> windows) {
  if (!mapped) return std::nullopt;
  // The last window that starts before the mapped end is the only one that can overlap it.
  auto it = std::partition_point(windows.begin(), windows.end(),
                                 [&](const TextRange& w) { return w.start < mapped->end; });
  if (it != windows.begin()) {
    const TextRange& window = *(it - 1);
    if (window.start < mapped->end && mapped->start < window.end) return std::nullopt;
  }
  return Edit{edit.content, *mapped};
}

}  // namespace

std::optional<Edit> carry_edit_through_deltas(const Edit& edit, Deltas deltas,
                                              std::span<const TextRange> windows) {
  return outside_windows(edit, map_range_through_deltas(edit.range, deltas), windows);
}

std::optional<Edit> carry_edit_through_deltas(const Edit& edit, DeltaCursor& starts, DeltaCursor& ends,
                                              std::span<const TextRange> windows) {
  return outside_windows(edit, map_range_through_deltas(edit.range, starts, ends), windows);
}

LineIndex edited_line_index(const LineIndex& old, std::string_view old_text, std::string_view new_text,
                            Deltas deltas) {
  std::vector<LineIndex::ReplacedSpan> spans;
  spans.reserve(deltas.size() / 2);
  for (size_t k = 0; k + 1 < deltas.size(); k += 2) {
    spans.push_back({.old_start = deltas[k].old_offset,
                     .old_end = deltas[k + 1].old_offset,
                     .new_start = deltas[k].new_offset,
                     .new_end = deltas[k + 1].new_offset});
  }
  return LineIndex::edited(old, old_text, new_text, spans);
}

}  // namespace velin::source::reparse
