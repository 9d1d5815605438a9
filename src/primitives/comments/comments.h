// Comment primitives: which own-line comments a stretch holds, how far indented comments trail
// a block, and which comments are special — dividers, suppression directives and tool pragmas,
// the keep directive that pins a class body's order, and "noqa" markers with their codes.
//
// A comment is one entry of the comment ranges: from its "#" up to, not including, the line
// break. The comments inside a stretch [a, b] are those that start at or after a and end at or
// before b. An own-line comment has only spaces, tabs and form feeds before it on its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "source/context_queries.h"
#include "source/source_view.h"
#include "syntax/text_range.h"

namespace velin::primitives::comments {

using syntax::TextRange;

/// From the line start of the first own-line comment inside [a, b] to the end of the last one;
/// none when the stretch holds no own-line comment (trailing comments are skipped).
std::optional<TextRange> own_line_comment_span(std::string_view text, std::span<const TextRange> comments,
                                               uint32_t a, uint32_t b);

/// The end of the run of own-line comments that follows a block ending at `block_end` with only
/// whitespace between, each indented deeper than the line of `statement_start` and none in a
/// later notebook cell than the statement; none when the first comment after `block_end` (up to
/// `bound`) does not qualify.
///
///   def f():
///       pass
///       # trailing note     <- taken into f's block
///   # next section          <- not indented deeper: ends the run
std::optional<uint32_t> indented_comment_tail(const source::SourceView& source, uint32_t statement_start,
                                              uint32_t block_end, uint32_t bound);

/// True for "#", "*", "-", "=", "_", "~" and the box-drawing lines U+2500, U+2501, U+2550.
bool is_divider_char(char32_t cp);

/// The number of characters in the run of equal characters that ends `text` when its last
/// character is a divider character; 0 otherwise and for an empty text.
size_t divider_run(std::string_view text);

/// True when `line`, trimmed, is a comment that draws a divider: after its "#" and blanks a run
/// of one divider character, at the start, at the end or before a closing "#", of 5 characters
/// or more, or of 3 or 4 beside other text; or a comment that opens with "##".
///
///   # -----   # --- Title ---   ## Notes   # ═════     -> dividers
///   # ---     # well--          x = 1                  -> not
bool is_divider_comment(std::string_view line);

/// True when some line of [start, end] is a divider comment ("# -----", "# === Title ===",
/// "## ...") or a comment that carries a suppression directive or a tool pragma.
bool has_directive_or_divider(std::string_view text, uint32_t start, uint32_t end);

/// True when one of the "#"-separated parts after the first "#" of `comment` is the keep
/// directive: "velin:" then "keep" (byte for byte; blanks around the words optional).
bool has_keep_directive(std::string_view comment);

/// The offset within `comment` just after the first "noqa" marker: "noqa" in any case right
/// after a "#" (blanks between allowed) and followed by the end, a blank or ":". None without one.
std::optional<size_t> find_noqa_marker(std::string_view comment);

/// True when `comment` holds a noqa marker that is blanket or lists `code` (compared ignoring
/// ASCII case). A marker without ":", with a bare ":", or whose first listed piece is no code is
/// blanket; otherwise the codes run up to the first piece that is no code.
bool noqa_covers_code(std::string_view comment, std::string_view code);

/// True when the first trailing comment on the line of `statement`'s start, or else on the line
/// of its end, carries a noqa marker that is blanket or lists `code` (four characters).
bool noqa_covers_statement(std::string_view text, std::span<const TextRange> comments, TextRange statement,
                           std::string_view code);

/// True for zero or more ASCII letters followed by one or more ASCII digits ("F401", "E5", "401").
bool is_noqa_code(std::string_view text);

/// True for a non-empty name of an ASCII capital letter followed by capitals, digits and "_".
bool is_upper_snake_name(std::string_view name);

// The same over a source model.
inline std::optional<TextRange> own_line_comment_span(const source::SourceContext& ctx, uint32_t a,
                                                      uint32_t b) {
  return own_line_comment_span(ctx.text(), ctx.comment_ranges(), a, b);
}
inline std::optional<uint32_t> indented_comment_tail(const source::SourceContext& ctx,
                                                     uint32_t statement_start, uint32_t block_end,
                                                     uint32_t bound) {
  return indented_comment_tail(source::view_of(ctx), statement_start, block_end, bound);
}
inline bool has_directive_or_divider(const source::SourceContext& ctx, uint32_t start, uint32_t end) {
  return has_directive_or_divider(ctx.text(), start, end);
}
inline bool noqa_covers_statement(const source::SourceContext& ctx, const syntax::Stmt& statement,
                                  std::string_view code) {
  return noqa_covers_statement(ctx.text(), ctx.comment_ranges(), statement.range, code);
}

/// True when the own-line comments `span` above the statement starting at `statement_start`
/// begin on the line right below the block before it (ending at `previous_end`) and blank lines
/// hold them apart from the statement: they close the statement above rather than open the one
/// below.
///
///   x = compute()
///   # how x is computed      <- closes x
///
///   y = 2
inline bool closes_previous_block(const source::SourceContext& ctx, uint32_t previous_end, TextRange span,
                                  uint32_t statement_start) {
  return source::on_following_line(ctx, previous_end, span.start) &&
         !source::on_following_line(ctx, span.end, statement_start);
}

}  // namespace velin::primitives::comments
