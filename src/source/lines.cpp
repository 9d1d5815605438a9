#include "source/lines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/check.h"
#include "support/narrow.h"

namespace velin::source {

namespace {

void check_offset(std::string_view text, uint32_t offset) {
  VELIN_CHECK(offset <= text.size(), "invariant: offset lies inside the text");
}

/// The high bit of every byte of the eight of `chunk` that is "\n" or "\r", and of no other:
/// a byte's low seven bits plus 0x7F carry into its high bit unless they are all zero, and never
/// into the next byte.
uint64_t line_break_bytes(uint64_t chunk) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
  const auto zero_bytes = [](uint64_t x) { return ~(((x & kLows) + kLows) | x | kLows); };
  return zero_bytes(chunk ^ (kOnes * '\n')) | zero_bytes(chunk ^ (kOnes * '\r'));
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

/// The index in memory order of the first and of the last byte a `line_break_bytes` mask
/// flags (not zero).
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
size_t first_flagged(uint64_t mask) {
  return static_cast<size_t>(kLittleEndian ? std::countr_zero(mask) : std::countl_zero(mask)) / 8;
}
size_t last_flagged(uint64_t mask) {
  return 7 - static_cast<size_t>(kLittleEndian ? std::countl_zero(mask) : std::countr_zero(mask)) / 8;
}

#if defined(__SSE2__)
/// One bit per byte of the sixteen at `at` (bit i for byte at + i) that is "\n" or "\r".
uint32_t line_break_lanes(std::string_view text, size_t at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
  const __m128i breaks =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
  return static_cast<uint32_t>(_mm_movemask_epi8(breaks));
}
#endif

uint64_t load_chunk(std::string_view text, size_t at) {
  uint64_t chunk;
  std::memcpy(&chunk, text.data() + at, sizeof chunk);
  return chunk;
}

}  // namespace

bool holds_line_break(std::string_view text) {
  // One pass over the text without a library call: the texts asked about are mostly short
  // (gaps, tails, one expression), where a search per byte value costs more in calls than in
  // bytes. The last block of a text overlaps the one before it rather than being read byte by
  // byte.
  const size_t n = text.size();
#if defined(__SSE2__)
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      if (line_break_lanes(text, i) != 0) return true;
    }
    return i < n && line_break_lanes(text, n - 16) != 0;
  }
#else
  if (n >= 16) {
    return std::memchr(text.data(), '\n', n) != nullptr || std::memchr(text.data(), '\r', n) != nullptr;
  }
#endif
  if (n >= 8)
    return chunk_holds_line_break(load_chunk(text, 0)) || chunk_holds_line_break(load_chunk(text, n - 8));
  // Fewer than eight bytes, gathered into one chunk whose other bytes are zero (no break): the
  // first and last four when there are four, else the first, middle and last byte.
  uint64_t chunk = 0;
  if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, text.data(), sizeof head);
    std::memcpy(&tail, text.data() + n - 4, sizeof tail);
    chunk = uint64_t{head} | (uint64_t{tail} << 32);
  } else if (n > 0) {
    chunk = uint64_t{static_cast<unsigned char>(text[0])} |
            (uint64_t{static_cast<unsigned char>(text[n / 2])} << 8) |
            (uint64_t{static_cast<unsigned char>(text[n - 1])} << 16);
  }
  return chunk_holds_line_break(chunk);
}

uint32_t line_start(std::string_view text, uint32_t offset) {
  check_offset(text, offset);
  // Sixteen (or eight) bytes at a time back to the chunk holding the break; the first few bytes
  // of the text byte by byte.
  uint32_t at = offset;
#if defined(__SSE2__)
  for (; at >= 16; at -= 16) {
    if (const uint32_t breaks = line_break_lanes(text, at - 16)) {
      return at - 16 + static_cast<uint32_t>(31 - std::countl_zero(breaks)) + 1;
    }
  }
#endif
  for (; at >= 8; at -= 8) {
    if (const uint64_t breaks = line_break_bytes(load_chunk(text, at - 8))) {
      return at - 8 + static_cast<uint32_t>(last_flagged(breaks)) + 1;
    }
  }
  for (uint32_t i = at; i > 0; --i) {
    char c = text[i - 1];
    if (c == '\n' || c == '\r') return i;
  }
  return starts_with_bom(text) ? std::min<uint32_t>(3, offset) : 0;
}

uint32_t line_end(std::string_view text, uint32_t offset) {
  check_offset(text, offset);
  // Sixteen (or eight) bytes at a time to the chunk holding the break, the last few byte by
  // byte: a set search (`find_first_of`) tests each byte with a call of its own.
  size_t i = offset;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    if (const uint32_t breaks = line_break_lanes(text, i))
      return to_u32(i + static_cast<size_t>(std::countr_zero(breaks)));
  }
#endif
  for (; i + 8 <= text.size(); i += 8) {
    if (const uint64_t breaks = line_break_bytes(load_chunk(text, i)))
      return to_u32(i + first_flagged(breaks));
  }
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  return to_u32(i);
}

uint32_t full_line_end(std::string_view text, uint32_t offset) {
  uint32_t end = line_end(text, offset);
  if (end == text.size()) return end;
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

bool holds_one_line_break(std::string_view text, uint32_t a, uint32_t b) {
  if (b <= a) return false;
  const uint32_t end = line_end(text, a);
  if (end >= b) return false;
  // Past the break at `end` as `full_line_end` steps, without searching for it again.
  const uint32_t after =
      text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
  return after <= b && !holds_line_break(text, after, b);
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
  check_offset(text, offset);
  // Back over the blanks before `offset` only, instead of from the line start: the byte that
  // ends them is a line break (own line), the mark of the first line or the start of the text
  // (own line too: `line_start` puts the first line's start after the mark), or anything else.
  uint32_t at = offset;
  while (at > 0 && is_line_whitespace(text[at - 1]))
    --at;
  if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r') return true;
  return at <= kByteOrderMark.size() && starts_with_bom(text);
}

std::span<const TextRange> comments_in(std::span<const TextRange> comments, uint32_t a, uint32_t b) {
  auto first =
      std::partition_point(comments.begin(), comments.end(), [&](TextRange r) { return r.start < a; });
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
