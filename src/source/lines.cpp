#include "source/lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/check.h"
#include "support/narrow.h"

namespace velin::source {

namespace {

void check_offset(std::string_view text, uint32_t offset) {
  VELIN_CHECK(offset <= text.size(), "invariant: offset lies inside the text");
}

/// True when one of the eight bytes of `chunk` is "\n" or "\r".
bool chunk_holds_line_break(uint64_t chunk) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  uint64_t lf = chunk ^ (kOnes * '\n');
  uint64_t cr = chunk ^ (kOnes * '\r');
  // A zero byte sets its high bit in (x - ones) & ~x; a borrow can also flag bytes above a zero
  // one, never a chunk without one.
  return ((((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighs) != 0;
}

uint64_t load_chunk(std::string_view text, size_t at) {
  uint64_t chunk;
  std::memcpy(&chunk, text.data() + at, sizeof chunk);
  return chunk;
}

}  // namespace

uint32_t line_start(std::string_view text, uint32_t offset) {
  check_offset(text, offset);
  // Eight bytes at a time back to the chunk holding the break, then byte by byte.
  uint32_t at = offset;
  while (at >= 8 && !chunk_holds_line_break(load_chunk(text, at - 8))) at -= 8;
  for (uint32_t i = at; i > 0; --i) {
    char c = text[i - 1];
    if (c == '\n' || c == '\r') return i;
  }
  return starts_with_bom(text) ? std::min<uint32_t>(3, offset) : 0;
}

uint32_t line_end(std::string_view text, uint32_t offset) {
  check_offset(text, offset);
  // Eight bytes at a time to the chunk holding the break, then byte by byte: a set search
  // (`find_first_of`) tests each byte with a call of its own.
  size_t i = offset;
  while (i + 8 <= text.size() && !chunk_holds_line_break(load_chunk(text, i))) i += 8;
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  return to_u32(i);
}

uint32_t full_line_end(std::string_view text, uint32_t offset) {
  uint32_t end = line_end(text, offset);
  if (end == text.size()) return end;
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

TextRange line_range(std::string_view text, uint32_t offset) {
  return TextRange(line_start(text, offset), line_end(text, offset));
}

TextRange full_line_range(std::string_view text, uint32_t offset) {
  return TextRange(line_start(text, offset), full_line_end(text, offset));
}

TextRange lines_range(std::string_view text, uint32_t a, uint32_t b) {
  VELIN_CHECK(a <= b, "assertion failed: start.raw <= end.raw");
  return TextRange(line_start(text, a), line_end(text, b));
}

TextRange full_lines_range(std::string_view text, uint32_t a, uint32_t b) {
  VELIN_CHECK(a <= b, "assertion failed: start.raw <= end.raw");
  return TextRange(line_start(text, a), full_line_end(text, b));
}

bool is_own_line_offset(std::string_view text, uint32_t offset) {
  uint32_t start = line_start(text, offset);
  for (uint32_t i = start; i < offset; ++i) {
    if (!is_line_whitespace(text[i])) return false;
  }
  return true;
}

std::span<const TextRange> comments_in(std::span<const TextRange> comments, uint32_t a, uint32_t b) {
  auto first = std::partition_point(comments.begin(), comments.end(), [&](TextRange r) { return r.start < a; });
  auto last = std::partition_point(first, comments.end(), [&](TextRange r) { return r.end <= b; });
  return {first, last};
}

bool any_range_overlaps(std::span<const TextRange> ranges, uint32_t start, uint32_t end) {
  // The first range that does not end before `start`; it is the only candidate, as the ranges
  // are disjoint and sorted.
  auto it = std::partition_point(ranges.begin(), ranges.end(), [&](TextRange r) { return r.end < start; });
  return it != ranges.end() && it->start <= end;
}

}  // namespace velin::source
