// A stable sort for sequences that come nearly in order: the scan records values and the
// simulation slots mostly in source order, with a few out of place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace velin::primitives::reserve {

/// Sorts [first, last) by `less`, keeping the order of equivalent elements: each element out of
/// place is moved back into place, and past a budget of moves (a sequence far from sorted) the
/// rest is merge-sorted.
template <class It, class Less>
void stable_sort_nearly_sorted(It first, It last, Less less) {
  const auto n = static_cast<size_t>(std::distance(first, last));
  size_t budget = 8 * n + 64;
  for (It it = first; it != last; ++it) {
    if (it == first || !less(*it, *std::prev(it))) continue;
    auto moving = std::move(*it);
    It hole = it;
    for (; hole != first && less(moving, *std::prev(hole)); --hole, --budget)
      *hole = std::move(*std::prev(hole));
    *hole = std::move(moving);
    if (budget < n) {
      std::stable_sort(first, last, less);
      return;
    }
  }
}

}  // namespace velin::primitives::reserve
