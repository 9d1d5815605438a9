#include "source/line_ending.h"

#include "support/check.h"

namespace velin::source {

namespace {

/// The kind of the first line break in `s`, if any.
bool first_break(std::string_view s, LineEnding& out) {
  size_t i = s.find_first_of("\r\n");
  if (i == std::string_view::npos) return false;
  if (s[i] == '\n') {
    out = LineEnding::kLf;
  } else {
    out = (i + 1 < s.size() && s[i + 1] == '\n') ? LineEnding::kCrLf : LineEnding::kCr;
  }
  return true;
}

}  // namespace

LineEnding detect_line_ending(std::string_view text, std::span<const syntax::Token> tokens) {
  LineEnding ending = LineEnding::kLf;
  for (const syntax::Token& token : tokens) {
    if (token.kind != syntax::TokenKind::kNewline && token.kind != syntax::TokenKind::kNonLogicalNewline)
      continue;
    VELIN_CHECK(token.range.end <= text.size(), "invariant: newline token lies inside the text");
    if (first_break(token.range.slice(text), ending)) return ending;
  }
  if (first_break(text, ending)) return ending;
  return LineEnding::kLf;
}

}  // namespace velin::source
