#include "syntax/parenthesized_range.h"

#include <algorithm>

namespace velin::syntax {

std::optional<TextRange> parenthesized_range(std::span<const Token> tokens, TextRange expr, uint32_t bound) {
  // `after` is the first token starting at or after the expression's end, `before` the last one
  // ending at or before its start.
  const auto after_it =
      std::lower_bound(tokens.begin(), tokens.end(), expr.end,
                       [](const Token& t, uint32_t offset) { return t.range.start < offset; });
  const auto start_it =
      std::lower_bound(tokens.begin(), tokens.end(), expr.start,
                       [](const Token& t, uint32_t offset) { return t.range.start < offset; });
  ptrdiff_t before = (start_it - tokens.begin()) - 1;
  auto after = static_cast<size_t>(after_it - tokens.begin());
  std::optional<TextRange> found;
  while (true) {
    while (before >= 0 && is_trivia(tokens[static_cast<size_t>(before)].kind)) --before;
    while (after < tokens.size() && is_trivia(tokens[after].kind)) ++after;
    if (before < 0 || after >= tokens.size()) break;
    const Token& open = tokens[static_cast<size_t>(before)];
    const Token& close = tokens[after];
    if (open.kind != TokenKind::kLpar || close.kind != TokenKind::kRpar || close.range.end > bound) break;
    found = TextRange(open.range.start, close.range.end);
    --before;
    ++after;
  }
  return found;
}

}  // namespace velin::syntax
