// Balanced packing of atomic elements: the fewest rows, each as full as the others, that fit.
//
//   9 atomics, at most 8 a row   ->   rows of 5 and 4 (never 8 and 1)
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velin::rules::reflow_collections {

/// `k` consecutive half-open index ranges covering [0, n): each holds n / k elements and the
/// first n mod k one more. `k` is never 0.
std::vector<std::pair<size_t, size_t>> balanced_row_ranges(size_t n, size_t k);

/// True when `widths` split into `balanced_row_ranges` of k rows fit: every row holds at most
/// `max_atomics` elements (0 counts as 1) and is at most `budget` wide, counting ", " between
/// elements and the "," after every row but the last (and after the last too when `trailing`).
bool balanced_rows_fit(size_t budget, bool trailing, uint64_t max_atomics, std::span<const uint64_t> widths,
                       size_t k);

/// The first row count of 1 .. n - 1 whose balanced rows fit, else n (one element a row).
size_t balanced_row_count(size_t budget, bool trailing, uint64_t max_atomics,
                          std::span<const uint64_t> widths);

}  // namespace velin::rules::reflow_collections
