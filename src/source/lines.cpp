#include "source/lines.h"

#include <algorithm>

#include "support/check.h"
#include "support/narrow.h"

namespace velin::source {

namespace {

void check_offset(std::string_view text, uint32_t offset) {
  VELIN_CHECK(offset <= text.size(), "invariant: offset lies inside the text");
}

}  // namespace

uint32_t line_start(std::string_view text, uint32_t offset) {
  check_offset(text, offset);
  for (uint32_t i = offset; i > 0; --i) {
    char c = text[i - 1];
    if (c == '\n' || c == '\r') return i;
  }
  return starts_with_bom(text) ? std::min<uint32_t>(3, offset) : 0;
}

uint32_t line_end(std::string_view text, uint32_t offset) {
  check_offset(text, offset);
  size_t i = text.find_first_of("\r\n", offset);
  return i == std::string_view::npos ? to_u32(text.size()) : to_u32(i);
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
