/*
 * Puts an expression that spans several lines onto one line, or declines when that could change or
 * break the code. The cursor functions split text into runs of Unicode whitespace;
 * join_line_break_runs replaces those that hold a line break with one space or nothing.
 * inline_text makes its checks first and joins only when all of them pass.
 */
#include "primitives/inline/inline.h"

#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "primitives/travel/travel.h"
#include "source/line_queries.h"
#include "source/lines.h"
#include "support/check.h"
#include "syntax/visitor_queries.h"

namespace velin::primitives::inlining {
namespace {

/// The byte length of the Unicode whitespace character at `i`, or 0 when there is none.
uint32_t whitespace_length_at(std::string_view text, uint32_t i) {
  auto next = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), c);
  // Ill-formed UTF-8 gives a negative code point and counts as no whitespace.
  if (c < 0 || !u_isUWhiteSpace(c)) return 0;
  return static_cast<uint32_t>(next) - i;
}

bool is_opener(char c) {
  return c == '(' || c == '[' || c == '{';
}
bool is_closer(char c) {
  return c == ')' || c == ']' || c == '}';
}

bool is_operator_expression(const syntax::Expr& expr) {
  switch (expr.kind) {
    case syntax::ExprKind::kBoolOp:
    case syntax::ExprKind::kBinOp:
    case syntax::ExprKind::kUnaryOp:
    case syntax::ExprKind::kCompare: return true;
    default: return false;
  }
}

/// True when a line after the first starts with "." once its leading whitespace is trimmed.
bool continuation_starts_with_dot(std::string_view text) {
  // Break to break a block at a time: a set search reads each byte with a call of its own.
  size_t i = source::line_end(text, 0);
  while (i != text.size()) {
    size_t start = i + 1;
    // Treats CRLF as one break, so the next search does not stop at its "\n".
    if (text[i] == '\r' && start < text.size() && text[start] == '\n') ++start;
    if (source::trim_unicode_whitespace_start(text.substr(start)).starts_with('.')) return true;
    i = source::line_end(text, static_cast<uint32_t>(start));
  }
  return false;
}

}  // namespace

// Returns the next maximal run, measured in bytes, and leaves the cursor behind it, so repeated
// calls go through the text in order.
std::optional<WhitespaceRun> next_whitespace_run(WhitespaceCursor& cursor) {
  std::string_view text = cursor.text;
  VELIN_CHECK(text.size() <= UINT32_MAX, "invariant: text offsets fit 32 bits");
  const auto size = static_cast<uint32_t>(text.size());
  uint32_t i = cursor.offset;
  // Skip to the next whitespace character: step by whole characters so no lead byte is misread.
  while (i < size && whitespace_length_at(text, i) == 0) {
    auto next = static_cast<int32_t>(i);
    U8_FWD_1(text.data(), next, static_cast<int32_t>(size));
    i = static_cast<uint32_t>(next);
  }
  if (i >= size) {
    // Parking the cursor at the end makes further calls return none too.
    cursor.offset = size;
    return std::nullopt;
  }
  uint32_t start = i;
  while (i < size) {
    uint32_t n = whitespace_length_at(text, i);
    if (n == 0) break;
    // A whitespace character may take several bytes: U+00A0 advances by 2.
    i += n;
  }
  cursor.offset = i;
  return WhitespaceRun{start, i - start};
}

std::optional<WhitespaceRun> next_line_break_run(WhitespaceCursor& cursor) {
  while (std::optional<WhitespaceRun> run = next_whitespace_run(cursor)) {
    if (source::holds_line_break(cursor.text.substr(run->start, run->length))) return run;
  }
  return std::nullopt;
}

bool join_needs_space(std::string_view text, uint32_t start, uint32_t length) {
  // No space goes next to the inner side of a bracket: "(\n  a +\n  b\n)" becomes "(a + b)".
  if (start > 0 && is_opener(text[start - 1])) return false;
  // Widened to 64 bits so the sum cannot wrap.
  uint64_t end = uint64_t{start} + length;
  if (end >= text.size()) return true;
  return !is_closer(text[end]);
}

bool has_backslash_continuation(std::string_view text) {
  // Most texts hold no backslash at all: one search answers for them, without a walk by rows.
  if (text.find('\\') == std::string_view::npos) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Blanks after a backslash are trimmed, so such a row counts as well. CRLF only adds an empty
    // row.
    std::string_view trimmed = source::trim_unicode_whitespace_end(line);
    if (trimmed.ends_with('\\')) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::vector<uint32_t> interior_break_points(std::string_view text) {
  std::vector<uint32_t> points{0};
  WhitespaceCursor cursor{text};
  while (std::optional<WhitespaceRun> run = next_whitespace_run(cursor)) {
    // A run at either edge gives no point of its own: "a b  c" yields 0, 2, 5, 6, and an empty
    // text yields 0, 0.
    if (run->start == 0 || run->end() >= text.size()) continue;
    points.push_back(run->end());
  }
  points.push_back(static_cast<uint32_t>(text.size()));
  return points;
}

std::optional<edit::SpanText> inline_text(const source::SourceContext& ctx, const syntax::Expr& expr,
                                                   std::string_view text) {
  // The result is a view of the caller's text here, while the joined result below owns its string.
  if (!source::holds_line_break(text)) return edit::SpanText::view(text);
  if (!is_operator_expression(expr)) return std::nullopt;
  std::string_view source = ctx.text();
  // Joining would also replace line breaks inside a string literal and so change its value.
  if (syntax::any_over_expr(
          expr, [&](const syntax::Expr& e) { return travel::has_multiline_string_part(source, e); })) {
    return std::nullopt;
  }
  // The join replaces whitespace only, so a continuation backslash would be left in the middle of
  // the line, which is invalid Python.
  if (has_backslash_continuation(text) || continuation_starts_with_dot(text)) return std::nullopt;

  return edit::SpanText::owned(join_line_break_runs(text));
}

std::string join_line_break_runs(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  WhitespaceCursor cursor{text};
  // The end of the last replaced run; text from here on, including whitespace runs without a
  // break, is copied unchanged.
  uint32_t copied = 0;
  while (std::optional<WhitespaceRun> run = next_line_break_run(cursor)) {
    joined.append(text.substr(copied, run->start - copied));
    if (join_needs_space(text, run->start, run->length)) joined.push_back(' ');
    copied = run->end();
  }
  joined.append(text.substr(copied));
  return joined;
}

}  // namespace velin::primitives::inlining
