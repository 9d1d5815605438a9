// Saturating arithmetic on columns, widths and shifts: a result past either end of the unsigned
// 64-bit range is clamped to that end instead of wrapping.
#pragma once

#include <cstdint>
#include <limits>

namespace velin {

/// `a + b`, or the largest value when it would overflow.
constexpr uint64_t saturating_add(uint64_t a, uint64_t b) {
  const uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

/// `a - b`, or 0 when `b` exceeds `a`.
constexpr uint64_t saturating_sub(uint64_t a, uint64_t b) { return b > a ? 0 : a - b; }

/// `base + delta` for a signed delta: 0 when a negative delta takes it below zero, the largest
/// value when a positive one takes it past the top.
constexpr uint64_t saturating_add_signed(uint64_t base, int64_t delta) {
  if (delta >= 0) return saturating_add(base, static_cast<uint64_t>(delta));
  // -(delta + 1) + 1 avoids negating the smallest int64.
  return saturating_sub(base, static_cast<uint64_t>(-(delta + 1)) + 1);
}

/// `a + b` on signed values, clamped to the int64 range.
constexpr int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

}  // namespace velin
