#include "source/token_summary.h"

#include <algorithm>
#include <string_view>

namespace velin::source {

using syntax::TokenKind;

namespace {

bool reads_namespace(std::string_view name) {
  return name == "locals" || name == "globals" || name == "eval" || name == "exec" || name == "vars" ||
         name == "dir";
}

}  // namespace

TokenSummary TokenSummary::build(std::string_view text, std::span<const syntax::Token> tokens) {
  TokenSummary summary;
  auto mark = [&](TokenMark m, uint32_t start) { summary.starts_[static_cast<size_t>(m)].push_back(start); };
  uint32_t depth = 0;
  for (const syntax::Token& token : tokens) {
    switch (token.kind) {
      case TokenKind::kLbrace:
        mark(TokenMark::kOpenBrace, token.range.start);
        ++depth;
        break;
      case TokenKind::kLpar:
      case TokenKind::kLsqb: ++depth; break;
      case TokenKind::kRpar:
      case TokenKind::kRsqb:
      case TokenKind::kRbrace:
        if (depth > 0) --depth;
        break;
      case TokenKind::kEqual:
        if (depth > 0) mark(TokenMark::kBracketedEqual, token.range.start);
        break;
      case TokenKind::kEqEqual:
      case TokenKind::kNotEqual:
      case TokenKind::kLess:
      case TokenKind::kLessEqual:
      case TokenKind::kGreater:
      case TokenKind::kGreaterEqual:
      case TokenKind::kIn:
      case TokenKind::kIs: mark(TokenMark::kComparison, token.range.start); break;
      case TokenKind::kLambda: mark(TokenMark::kLambda, token.range.start); break;
      case TokenKind::kFor: mark(TokenMark::kFor, token.range.start); break;
      case TokenKind::kRarrow: mark(TokenMark::kArrow, token.range.start); break;
      case TokenKind::kName: {
        // A name that is not plain ASCII may read as any of them once normalized.
        const std::string_view name = text.substr(token.range.start, token.range.length());
        const bool non_ascii = (token.flags & syntax::token_flags::kNonAsciiName) != 0;
        if (non_ascii || name == "dict" || name == "list" || name == "set" || name == "tuple") {
          mark(TokenMark::kCollectionName, token.range.start);
        }
        if (non_ascii || name == "super") mark(TokenMark::kSuperName, token.range.start);
        if (non_ascii || reads_namespace(name)) mark(TokenMark::kNamespaceName, token.range.start);
        break;
      }
      default: break;
    }
  }
  return summary;
}

size_t TokenSummary::count(TokenMark mark, uint32_t start, uint32_t end) const {
  const std::vector<uint32_t>& starts = starts_[static_cast<size_t>(mark)];
  if (starts.empty() || start >= end) return 0;
  auto first = std::lower_bound(starts.begin(), starts.end(), start);
  auto last = std::lower_bound(first, starts.end(), end);
  return static_cast<size_t>(last - first);
}

}  // namespace velin::source
