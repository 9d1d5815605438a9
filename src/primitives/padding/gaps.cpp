#include "primitives/padding/gaps.h"

#include <algorithm>

#include "source/display_width.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"

namespace velin::primitives::padding {
namespace {

using syntax::TokenKind;

bool is_opening_bracket(TokenKind k) {
  return k == TokenKind::kLpar || k == TokenKind::kLsqb || k == TokenKind::kLbrace;
}
bool is_closing_bracket(TokenKind k) {
  return k == TokenKind::kRpar || k == TokenKind::kRsqb || k == TokenKind::kRbrace;
}

/// True when [a, b) holds a space, tab or form feed: without one no gap can lie inside.
bool holds_line_whitespace(std::string_view text) {
  for (char c : text) {
    if (source::is_line_whitespace(c)) return true;
  }
  return false;
}

/// True when [a, b) of `text` holds a character that can stand between two tokens (a blank, a
/// control character or a backslash) directly after an opening bracket or directly before a
/// closing one. Only such characters fill the text between tokens, so every bracket gap inside
/// [a, b) starts with one after its opening bracket or ends with one before its closing bracket:
/// without one, [a, b) holds no gap and its tokens need no scan.
bool may_hold_bracket_gap(std::string_view text, uint32_t a, uint32_t b) {
  const size_t end = std::min<size_t>(b, text.size());
  for (size_t p = a; p < end; ++p) {
    const auto c = static_cast<unsigned char>(text[p]);
    if (c > ' ' && c != '\\') continue;
    if (p > 0 && (text[p - 1] == '(' || text[p - 1] == '[' || text[p - 1] == '{')) return true;
    if (p + 1 < text.size() && (text[p + 1] == ')' || text[p + 1] == ']' || text[p + 1] == '}')) return true;
  }
  return false;
}

}  // namespace

namespace detail {

bool is_bracket_gap(const source::SourceContext& ctx, const Stranding& stranding, const syntax::Token& prev,
                    const syntax::Token& next) {
  // A comment or a line break on the inner side of the gap keeps it: the whitespace is then
  // either before a trailing comment or at the end of a line.
  bool after_opening = is_opening_bracket(prev.kind) && !syntax::is_trivia(next.kind);
  bool before_closing =
      !is_opening_bracket(prev.kind) && is_closing_bracket(next.kind) && !syntax::is_trivia(prev.kind);
  if (!after_opening && !before_closing) return false;
  std::string_view text = ctx.text();
  syntax::TextRange gap(prev.range.end, next.range.start);
  if (holds_line_break(gap.slice(text))) return false;
  const suppression::Suppressions& suppressions = ctx.suppressions();
  if (suppressions.vetoes_nothing()) return true;
  syntax::TextRange line = source::full_line_range(text, gap.start);
  return !suppression::is_suppressed(suppressions, line.start, line.end, stranding.rule);
}

}  // namespace detail

std::vector<syntax::TextRange> bracket_gaps(const source::SourceContext& ctx, const Stranding& stranding,
                                            uint32_t a, uint32_t b) {
  std::vector<syntax::TextRange> gaps;
  for_each_bracket_gap(ctx, stranding, a, b, [&](syntax::TextRange gap) { gaps.push_back(gap); });
  return gaps;
}

size_t Stranding::inner_padding_width(const source::SourceContext& ctx, uint32_t a, uint32_t b) const {
  if (!enabled || a >= b) return 0;
  std::string_view text = ctx.text();
  if (!holds_line_whitespace(text.substr(a, b - a)) || !may_hold_bracket_gap(text, a, b)) return 0;
  size_t width = 0;
  for_each_bracket_gap(ctx, *this, a, b,
                       [&](syntax::TextRange gap) { width += source::display_width(gap.slice(text)); });
  return width;
}

}  // namespace velin::primitives::padding
