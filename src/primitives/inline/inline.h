// Inlining: an operator expression written across lines joined onto one row. Operator
// expressions carry no brackets of their own, so their source text is joined rather than
// rebuilt: every line break, with the whitespace around it, becomes one space or nothing.
//
//   total = (first +          total = (first + second)
//            second)     ->
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::inlining {

/// A maximal run of Unicode White_Space characters: byte offset and byte length in its text.
struct WhitespaceRun {
  uint32_t start = 0;
  uint32_t length = 0;

  uint32_t end() const { return start + length; }
  friend bool operator==(const WhitespaceRun&, const WhitespaceRun&) = default;
};

/// A position in a text, moved forward by the run searches.
struct WhitespaceCursor {
  std::string_view text;
  uint32_t offset = 0;
};

/// The next whitespace run at or after the cursor, which is left just after it; none at the end.
std::optional<WhitespaceRun> next_whitespace_run(WhitespaceCursor& cursor);

/// The next whitespace run that holds "\n" or "\r"; none when no such run is left.
std::optional<WhitespaceRun> next_line_break_run(WhitespaceCursor& cursor);

/// True when the run [start, start + length) of `text` is replaced by one space on joining: not
/// after an opening bracket, and not before a closing bracket unless the run ends the text.
bool join_needs_space(std::string_view text, uint32_t start, uint32_t length);

/// True when some line of `text`, without its trailing whitespace, ends with a backslash.
bool has_backslash_continuation(std::string_view text);

/// The places a string's text may be split between words: 0, the offset after each interior
/// whitespace run (not one starting the text or reaching its end), and the text's length.
std::vector<uint32_t> interior_break_points(std::string_view text);

/// `text` with each line-break run joined: one blank, or nothing after an opening bracket or
/// before a closing one.
std::string join_line_break_runs(std::string_view text);

/// `text` (the source of `expr`'s span, holding no comment) on one row: the text itself when it
/// holds no line break; for a boolean, binary or unary operation or a comparison, the text with
/// each line-break run joined; none otherwise, and when the join would change meaning or layout
/// that must stay (a multi-line string literal inside, a backslash continuation, a continuation
/// line starting with ".").
std::optional<edit::SpanText> inline_text(const source::SourceContext& ctx, const syntax::Expr& expr,
                                                   std::string_view text);

}  // namespace velin::primitives::inlining
