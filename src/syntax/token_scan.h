// Queries over a token list and a backwards scanner over source text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/text_range.h"
#include "syntax/token.h"

namespace velin::syntax {

/// Tokens that significance scans step over: Comment, NonLogicalNewline, Newline, Indent, Dedent.
constexpr bool is_skipped_by_scans(TokenKind k) {
  return is_trivia(k) || k == TokenKind::kNewline || k == TokenKind::kIndent || k == TokenKind::kDedent;
}

/// Index of the last token that ends at or before `offset` and is not skipped by scans, or none.
std::optional<size_t> previous_significant_token(std::span<const Token> tokens, uint32_t offset);
/// Index of the first token that starts at or after `offset` and is not skipped by scans, or none.
std::optional<size_t> next_significant_token(std::span<const Token> tokens, uint32_t offset);

/// Where a token scan over [offset, ...] begins: the token that starts exactly at `offset`, else
/// the one before it (the token holding `offset`, or the last one before it), the first token
/// when none starts before `offset`, and the last token when all start before it. The token
/// count for an empty list.
size_t first_token_at(std::span<const Token> tokens, uint32_t offset);

/// One range per f-string or t-string literal, from its start token to the end of its end token,
/// nested literals included, sorted by start (outer before inner). An end token without an open
/// start is skipped.
std::vector<TextRange> interpolated_ranges(std::span<const Token> tokens);

/// A token found by `BackwardsScanner`.
struct ScannedToken {
  TokenKind kind = TokenKind::kEndOfFile;
  TextRange range;
};

/// Walks source text backwards from an offset, one significant token at a time, last first. It
/// steps over spaces, tabs, form feeds, line breaks, backslash continuations and comments (known
/// from the file's sorted comment ranges, so a quote or comma inside a comment is never seen).
/// Names, hard keywords, operators and delimiters are recognised with their kinds (an operator
/// is matched greedily, longest first, ending at the cursor). Anything else — a string or number
/// literal, f-string text, a non-ASCII or unknown character — comes back as Unknown, after which
/// the scanner cannot tell where tokens begin and yields only Unknown. EndOfFile at offset 0.
class BackwardsScanner {
 public:
  BackwardsScanner(std::string_view text, uint32_t offset, std::span<const TextRange> comment_ranges)
      : text_(text), cursor_(offset), comments_(comment_ranges) {}

  ScannedToken previous();
  /// The offset the next call scans back from.
  uint32_t cursor() const { return cursor_; }

 private:
  void skip_trivia();

  std::string_view text_;
  uint32_t cursor_;
  std::span<const TextRange> comments_;
  bool bogus_ = false;
};

}  // namespace velin::syntax
