/*
 * Splits n elements into k consecutive rows of nearly equal size and searches for the smallest k
 * whose rows respect both the element limit and the width budget. The fit test repeats the
 * base-plus-remainder arithmetic of the range builder instead of calling it, so the two must
 * change together, or the count chosen would describe other rows than the ranges built from it.
 */
#include "rules/reflow_collections/rows.h"

#include "support/check.h"

namespace velin::rules::reflow_collections {

std::vector<std::pair<size_t, size_t>> balanced_row_ranges(size_t n, size_t k) {
  VELIN_CHECK(k != 0, "a balanced split has at least one row");
  std::vector<std::pair<size_t, size_t>> rows;
  rows.reserve(k);
  const size_t base = n / k;
  const size_t extra = n % k;
  size_t start = 0;
  for (size_t i = 0; i < k; ++i) {
    const size_t size = base + (i < extra ? 1 : 0);
    rows.emplace_back(start, start + size);
    start += size;
  }
  return rows;
}

bool balanced_rows_fit(size_t budget, bool trailing, uint64_t max_atomics, std::span<const uint64_t> widths,
                       size_t k) {
  VELIN_CHECK(k != 0, "a balanced split has at least one row");
  const uint64_t cap = max_atomics == 0 ? 1 : max_atomics;
  const size_t n = widths.size();
  const size_t base = n / k;
  const size_t extra = n % k;
  size_t start = 0;
  for (size_t i = 0; i < k; ++i) {
    const size_t size = base + (i < extra ? 1 : 0);
    if (size > cap) return false;
    uint64_t width = 0;
    for (size_t j = start; j < start + size; ++j) width += widths[j];
    if (size > 1) width += 2 * (size - 1);
    if (i + 1 < k || trailing) width += 1;
    if (width > budget) return false;
    start += size;
  }
  return true;
}

size_t balanced_row_count(size_t budget, bool trailing, uint64_t max_atomics,
                          std::span<const uint64_t> widths) {
  const size_t n = widths.size();
  // Counts are tried in order because fitting is not monotone in k. With budget 12 and no count
  // limit in play, widths 1, 1, 5, 5, 1, 1 fit in 2 rows (12 and 11 wide) but not in 3, where the
  // middle row is 5 + 5 + 2 + 1 = 13.
  for (size_t k = 1; k < n; ++k) {
    if (balanced_rows_fit(budget, trailing, max_atomics, widths, k)) return k;
  }
  return n == 0 ? 1 : n;
}

}  // namespace velin::rules::reflow_collections
