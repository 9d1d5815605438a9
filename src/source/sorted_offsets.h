// Queries over an ascending table of offsets (the token summary's marks, `paren_starts`,
// `grouping_opens`) asked with a cursor kept from one call to the next. A walk asks in source
// order, so nearly every answer is a step or none from the last; an offset behind the cursor
// searches again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "syntax/text_range.h"

namespace velin::source {

namespace detail {
// The cursor's slow path, out of line: a binary search for an offset behind it.
[[gnu::noinline]] inline size_t search_offsets_from_start(std::span<const uint32_t> starts, uint32_t offset) {
  return static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
}
}  // namespace detail

/// The index of the first entry of `starts` (ascending) at or after `offset` (the size of `starts`
/// when none is), stepping on from `cursor`, the index a previous call answered (0 at first).
[[gnu::always_inline]] inline size_t first_offset_at_or_after(std::span<const uint32_t> starts, size_t cursor,
                                                              uint32_t offset) {
  if (cursor > 0 && starts[cursor - 1] >= offset) return detail::search_offsets_from_start(starts, offset);
  while (cursor < starts.size() && starts[cursor] < offset)
    ++cursor;
  return cursor;
}

/// `std::partition_point(from, last, pred)` for a `pred` that holds of every item before `from`
/// too: the search gallops on from `from`, probing one, two, four... items ahead, then searches
/// the last stride, so it costs the log of the distance to the answer rather than of the whole
/// table. A walk that asks for ascending keys keeps the last answer as the next `from`.
template <class It, class Pred>
It gallop_partition_point(It from, It last, Pred pred) {
  using Distance = typename std::iterator_traits<It>::difference_type;
  if (from == last || !pred(*from)) return from;  // most walks find the answer where they stand
  const Distance size = last - from;
  // `pred` holds of every item in [from, from + lo); `hi` is the last probe.
  Distance lo = 1;
  Distance hi = 1;
  for (Distance step = 1; hi < size && pred(from[hi]); step *= 2) {
    lo = hi + 1;
    hi += step;
  }
  return std::partition_point(from + lo, from + std::min(hi, size), pred);
}

/// True when `starts` (ascending) holds an offset inside `range`. `cursor` indexes `starts` from
/// one call to the next: ranges asked in order of their starts cost amortised constant time, a
/// step back searches again.
[[gnu::always_inline]] inline bool holds_offset(std::span<const uint32_t> starts, size_t& cursor,
                                                syntax::TextRange range) {
  cursor = first_offset_at_or_after(starts, cursor, range.start);
  return cursor < starts.size() && starts[cursor] < range.end;
}

}  // namespace velin::source
