#include "source/token_queries.h"

#include <algorithm>

#include "support/check.h"
#include "support/narrow.h"

namespace velin::source {

using syntax::TokenKind;

TextRange logical_line_end(std::string_view text, std::span<const Token> tokens, uint32_t offset) {
  auto it = std::partition_point(tokens.begin(), tokens.end(),
                                 [&](const Token& t) { return t.range.end <= offset; });
  VELIN_CHECK(it == tokens.end() || it->range.start >= offset,
              "invariant: offset does not fall inside a token");
  for (; it != tokens.end(); ++it) {
    if (it->kind == TokenKind::kNewline) return TextRange(offset, it->range.start);
  }
  return TextRange(offset, to_u32(text.size()));
}

TextRange logical_line_start(std::span<const Token> tokens, uint32_t offset) {
  auto it = std::partition_point(tokens.begin(), tokens.end(),
                                 [&](const Token& t) { return t.range.start < offset; });
  VELIN_CHECK(it == tokens.begin() || std::prev(it)->range.end <= offset,
              "invariant: offset does not fall inside a token");
  while (it != tokens.begin()) {
    --it;
    if (it->kind == TokenKind::kNewline) return TextRange(it->range.end, offset);
  }
  return TextRange(0, offset);
}

std::vector<TextRange> build_interpolated_ranges(std::span<const Token> tokens) {
  std::vector<TextRange> ranges;
  std::vector<uint32_t> open;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::kFStringStart || t.kind == TokenKind::kTStringStart) {
      open.push_back(t.range.start);
    } else if ((t.kind == TokenKind::kFStringEnd || t.kind == TokenKind::kTStringEnd) && !open.empty()) {
      ranges.emplace_back(open.back(), t.range.end);
      open.pop_back();
    }
  }
  std::stable_sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.start < b.start; });
  return ranges;
}

uint64_t interpolation_depth_at(std::span<const TextRange> interpolated, uint32_t offset) {
  // Nested ranges: only those starting at or before `offset` can hold it.
  auto last = std::partition_point(interpolated.begin(), interpolated.end(),
                                   [&](TextRange r) { return r.start <= offset; });
  return static_cast<uint64_t>(
      std::count_if(interpolated.begin(), last, [&](TextRange r) { return offset < r.end; }));
}

size_t token_scan_first(std::span<const Token> tokens, uint32_t start) {
  if (tokens.empty()) return 0;
  auto p = static_cast<size_t>(std::partition_point(tokens.begin(), tokens.end(),
                                                    [&](const Token& t) { return t.range.start < start; }) -
                               tokens.begin());
  if (p == tokens.size()) return tokens.size() - 1;
  if (tokens[p].range.start == start || p == 0) return p;
  return p - 1;
}

}  // namespace velin::source
