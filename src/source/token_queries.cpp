#include "source/token_queries.h"

#include <algorithm>

#include "support/check.h"
#include "support/narrow.h"

namespace velin::source {

using syntax::TokenKind;

namespace {

/// True for the kinds of an f-string's or a t-string's parts, from `kFStringStart` to
/// `kTStringEnd`: one run in the kinds' order.
constexpr bool is_interpolated_part(TokenKind kind) {
  return static_cast<unsigned>(kind) - static_cast<unsigned>(TokenKind::kFStringStart) <=
         static_cast<unsigned>(TokenKind::kTStringEnd) - static_cast<unsigned>(TokenKind::kFStringStart);
}
static_assert(static_cast<unsigned>(TokenKind::kFStringEnd) + 1 ==
                  static_cast<unsigned>(TokenKind::kTStringStart),
              "the f-string and t-string parts are one run of kinds");

}  // namespace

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
  // The f-string and t-string parts are one run of kinds, and few: the search's unrolled loop
  // passes over the other tokens with one test each.
  auto interpolated_part = [](const Token& t) { return is_interpolated_part(t.kind); };
  const Token* const end = tokens.data() + tokens.size();
  for (const Token* at = std::find_if(tokens.data(), end, interpolated_part); at != end;
       at = std::find_if(at + 1, end, interpolated_part)) {
    const Token& t = *at;
    if (t.kind == TokenKind::kFStringStart || t.kind == TokenKind::kTStringStart) {
      open.push_back(t.range.start);
    } else if ((t.kind == TokenKind::kFStringEnd || t.kind == TokenKind::kTStringEnd) && !open.empty()) {
      ranges.emplace_back(open.back(), t.range.end);
      open.pop_back();
    }
  }
  // A literal is listed when it ends, so only one nested in another comes before it: without
  // nesting the list is already in order, and the sort (with its buffer) is passed over.
  auto by_start = [](TextRange a, TextRange b) { return a.start < b.start; };
  if (!std::is_sorted(ranges.begin(), ranges.end(), by_start))
    std::stable_sort(ranges.begin(), ranges.end(), by_start);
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
