#include "syntax/token_scan.h"

#include <algorithm>

namespace velin::syntax {
namespace {

// Identifier bytes, non-ASCII ones included (outside strings they only occur in names).
bool is_ident_byte(char c) {
  const auto b = static_cast<uint8_t>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when the word that ends at `end` is a number ("12" in "12.5", not "x1" in "x1.y").
bool number_ends_at(std::string_view text, uint32_t end) {
  uint32_t start = end;
  while (start > 0 && is_ident_byte(text[start - 1])) --start;
  return start < end && is_digit(text[start]);
}

// Operators and delimiters by spelling, longest first.
struct Spelled {
  std::string_view text;
  TokenKind kind;
};
constexpr Spelled kOperators[] = {
    {"...", TokenKind::kEllipsis},
    {"<<=", TokenKind::kLeftShiftEqual},
    {">>=", TokenKind::kRightShiftEqual},
    {"**=", TokenKind::kDoubleStarEqual},
    {"//=", TokenKind::kDoubleSlashEqual},
    {"->", TokenKind::kRarrow},
    {":=", TokenKind::kColonEqual},
    {"**", TokenKind::kDoubleStar},
    {"//", TokenKind::kDoubleSlash},
    {"<<", TokenKind::kLeftShift},
    {">>", TokenKind::kRightShift},
    {"==", TokenKind::kEqEqual},
    {"!=", TokenKind::kNotEqual},
    {"<=", TokenKind::kLessEqual},
    {">=", TokenKind::kGreaterEqual},
    {"+=", TokenKind::kPlusEqual},
    {"-=", TokenKind::kMinusEqual},
    {"*=", TokenKind::kStarEqual},
    {"@=", TokenKind::kAtEqual},
    {"/=", TokenKind::kSlashEqual},
    {"%=", TokenKind::kPercentEqual},
    {"&=", TokenKind::kAmperEqual},
    {"|=", TokenKind::kVbarEqual},
    {"^=", TokenKind::kCircumflexEqual},
    {"(", TokenKind::kLpar},
    {")", TokenKind::kRpar},
    {"[", TokenKind::kLsqb},
    {"]", TokenKind::kRsqb},
    {"{", TokenKind::kLbrace},
    {"}", TokenKind::kRbrace},
    {":", TokenKind::kColon},
    {",", TokenKind::kComma},
    {";", TokenKind::kSemi},
    {".", TokenKind::kDot},
    {"=", TokenKind::kEqual},
    {"@", TokenKind::kAt},
    {"!", TokenKind::kExclamation},
    {"?", TokenKind::kQuestion},
    {"+", TokenKind::kPlus},
    {"-", TokenKind::kMinus},
    {"*", TokenKind::kStar},
    {"/", TokenKind::kSlash},
    {"%", TokenKind::kPercent},
    {"|", TokenKind::kVbar},
    {"&", TokenKind::kAmper},
    {"^", TokenKind::kCircumFlex},
    {"~", TokenKind::kTilde},
    {"<", TokenKind::kLess},
    {">", TokenKind::kGreater},
};

TokenKind keyword_or_name(std::string_view word) {
  for (auto k = static_cast<uint8_t>(TokenKind::kFalse); k <= static_cast<uint8_t>(TokenKind::kYield); ++k) {
    if (token_kind_text(static_cast<TokenKind>(k)) == word) return static_cast<TokenKind>(k);
  }
  return TokenKind::kName;
}

}  // namespace

std::optional<size_t> previous_significant_token(std::span<const Token> tokens, uint32_t offset) {
  // Tokens ending at or before offset: those starting before offset, less a last one that
  // runs past it.
  size_t n =
      static_cast<size_t>(std::partition_point(tokens.begin(), tokens.end(),
                                               [&](const Token& t) { return t.range.start < offset; }) -
                          tokens.begin());
  while (n > 0) {
    const Token& t = tokens[n - 1];
    if (t.range.end <= offset && !is_skipped_by_scans(t.kind)) return n - 1;
    --n;
  }
  return std::nullopt;
}

std::optional<size_t> next_significant_token(std::span<const Token> tokens, uint32_t offset) {
  auto i = static_cast<size_t>(std::partition_point(tokens.begin(), tokens.end(),
                                                    [&](const Token& t) { return t.range.start < offset; }) -
                               tokens.begin());
  for (; i < tokens.size(); ++i) {
    if (!is_skipped_by_scans(tokens[i].kind)) return i;
  }
  return std::nullopt;
}

size_t first_token_at(std::span<const Token> tokens, uint32_t offset) {
  if (tokens.empty()) return 0;
  const auto p =
      static_cast<size_t>(std::partition_point(tokens.begin(), tokens.end(),
                                               [&](const Token& t) { return t.range.start < offset; }) -
                          tokens.begin());
  if (p == tokens.size()) return tokens.size() - 1;
  if (tokens[p].range.start == offset) return p;
  return p == 0 ? 0 : p - 1;
}

std::vector<TextRange> interpolated_ranges(std::span<const Token> tokens) {
  std::vector<TextRange> out;
  std::vector<uint32_t> starts;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::kFStringStart || t.kind == TokenKind::kTStringStart) {
      starts.push_back(t.range.start);
    } else if ((t.kind == TokenKind::kFStringEnd || t.kind == TokenKind::kTStringEnd) && !starts.empty()) {
      out.emplace_back(starts.back(), t.range.end);
      starts.pop_back();
    }
  }
  std::stable_sort(out.begin(), out.end(), [](TextRange a, TextRange b) { return a.start < b.start; });
  return out;
}

void BackwardsScanner::skip_trivia() {
  while (cursor_ > 0) {
    const char c = text_[cursor_ - 1];
    if (c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r') {
      --cursor_;
      continue;
    }
    // A continuation: the backslash right before a line break that was just stepped over.
    if (c == '\\' && cursor_ < text_.size() && (text_[cursor_] == '\n' || text_[cursor_] == '\r')) {
      --cursor_;
      continue;
    }
    // A comment ending here: jump to its "#".
    const auto it = std::partition_point(comments_.begin(), comments_.end(),
                                         [&](const TextRange& r) { return r.end < cursor_; });
    if (it != comments_.end() && it->start < cursor_ && cursor_ <= it->end) {
      cursor_ = it->start;
      continue;
    }
    break;
  }
}

ScannedToken BackwardsScanner::previous() {
  if (bogus_) return {TokenKind::kUnknown, TextRange(0, cursor_)};
  skip_trivia();
  if (cursor_ == 0) return {TokenKind::kEndOfFile, TextRange(0, 0)};
  const uint32_t end = cursor_;
  const char c = text_[end - 1];
  if (is_ident_byte(c)) {
    uint32_t start = end;
    while (start > 0 && is_ident_byte(text_[start - 1])) --start;
    // A number ("1e5", the "e5" of "1.e5") or a word glued to a string literal is no name.
    const bool literal = is_digit(text_[start]) ||
                         (start > 0 && (text_[start - 1] == '\'' || text_[start - 1] == '"')) ||
                         (start > 1 && text_[start - 1] == '.' && number_ends_at(text_, start - 1));
    if (!literal) {
      cursor_ = start;
      return {keyword_or_name(text_.substr(start, end - start)), TextRange(start, end)};
    }
  } else if (c != '\'' && c != '"') {
    for (const Spelled& op : kOperators) {
      if (op.text.back() != c) continue;  // cheaper than comparing the spelling
      const auto len = static_cast<uint32_t>(op.text.size());
      if (len <= end && text_.substr(end - len, len) == op.text) {
        // A dot next to a digit belongs to a number literal.
        if (op.kind == TokenKind::kDot && ((end < text_.size() && is_digit(text_[end])) ||
                                           number_ends_at(text_, end - 1))) {
          break;
        }
        cursor_ = end - len;
        return {op.kind, TextRange(end - len, end)};
      }
    }
  }
  bogus_ = true;
  return {TokenKind::kUnknown, TextRange(0, end)};
}

}  // namespace velin::syntax
