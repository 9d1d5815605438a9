// Line queries that need the text and the comment ranges but no syntax tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "source/line_index.h"
#include "syntax/text_range.h"

namespace velin::source {

using syntax::TextRange;

/// The line start of `offset`, moved up over the own-line comment lines directly above it (no
/// blank line between); comments before `bound` are never crossed.
uint32_t line_start_with_comments(std::string_view text, std::span<const TextRange> comments, uint32_t offset,
                                  uint32_t bound);

/// True when `b` lies on the line right after `a`'s.
bool on_following_line(const LineIndex& index, uint32_t a, uint32_t b);

/// The number of spaces, tabs and form feeds that open `offset`'s line (a byte-order mark on
/// line 1 is not counted).
size_t line_indent_chars(std::string_view text, uint32_t offset);

/// True when the line above `offset`'s line ends in a backslash right before its break, and
/// that backslash lies outside every comment.
bool follows_backslash_continuation(std::string_view text, std::span<const TextRange> comments,
                                    uint32_t offset);

/// True when the rest of `offset`'s line, without leading Unicode white space, begins with ','
/// (a comma follows the element that ends at `offset` on its own line).
bool comma_follows_on_line(std::string_view text, uint32_t offset);

/// True when `range` spans lines other than as an exploded pair of one-byte delimiters:
///
///   (          (a,          (x)
///       a,  →  false   b)  → true      → false (one line)
///   )
bool multiline_beyond_delimiters(std::string_view text, TextRange range);

/// The whitespace between a comment's run of '#' marks and its text.
struct CommentMarkerGap {
  TextRange gap;  // empty at the comment's end for a comment of marks only
  bool has_text = false;
  bool operator==(const CommentMarkerGap&) const = default;
};

/// The gap after the '#' marks of the comment [start, end). None for "#!", "#'", "#:" and "#|"
/// comments, and, when `spaced_is_none` is set, for a comment already spaced with one blank.
std::optional<CommentMarkerGap> comment_marker_gap(std::string_view text, uint32_t start, uint32_t end,
                                                   bool spaced_is_none);

/// The display width from `offset` to the start of its line's trailing comment (the first
/// comment of the line that is not an own-line comment) when that comment starts at or after
/// `offset` and before `bound`, else to `bound`; trailing Unicode white space is not counted.
/// The stop must not lie before `offset`.
size_t code_width_before_comment(std::string_view text, std::span<const TextRange> comments, uint32_t offset,
                                 uint32_t bound);

/// `s` without its leading Unicode white space.
std::string_view trim_unicode_whitespace_start(std::string_view s);
/// `s` without its trailing Unicode white space.
std::string_view trim_unicode_whitespace_end(std::string_view s);

}  // namespace velin::source
