// Byte ranges into UTF-8 source text.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace velin::syntax {
namespace detail {
/// Stops the process with "assertion failed: start.raw <= end.raw" (`fatal_invariant`), the line
/// the range checks of the other layers print too. Out of line, so the constructor stays small.
[[noreturn, gnu::cold]] void reversed_range();
}  // namespace detail

/// A half-open byte range [start, end) with start <= end.
struct TextRange {
  uint32_t start = 0;
  uint32_t end = 0;

  constexpr TextRange() = default;
  constexpr TextRange(uint32_t s, uint32_t e) : start(s), end(e) {
    if (s > e) [[unlikely]] detail::reversed_range();  // a broken invariant, also in release builds
  }
  static constexpr TextRange empty_at(uint32_t offset) { return {offset, offset}; }

  constexpr uint32_t length() const { return end - start; }
  constexpr bool is_empty() const { return start == end; }
  /// True when `offset` lies in [start, end).
  constexpr bool contains(uint32_t offset) const { return start <= offset && offset < end; }
  /// True when `offset` lies in [start, end].
  constexpr bool contains_inclusive(uint32_t offset) const { return start <= offset && offset <= end; }
  constexpr bool contains_range(TextRange other) const { return start <= other.start && other.end <= end; }
  /// True when the two ranges share at least one byte.
  constexpr bool overlaps(TextRange other) const { return start < other.end && other.start < end; }
  /// The smallest range covering both.
  constexpr TextRange cover(TextRange other) const {
    return {start < other.start ? start : other.start, end > other.end ? end : other.end};
  }
  constexpr TextRange shifted(int64_t delta) const {
    return {static_cast<uint32_t>(start + delta), static_cast<uint32_t>(end + delta)};
  }
  std::string_view slice(std::string_view text) const { return text.substr(start, end - start); }

  constexpr bool operator==(const TextRange&) const = default;
  /// Ordered by start, then end.
  constexpr auto operator<=>(const TextRange&) const = default;
};

}  // namespace velin::syntax
