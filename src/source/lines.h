// Line primitives over a source text: where a line starts and ends, and the comment-range
// queries that go with them. Line breaks are "\n", "\r\n" and "\r".
//
// The line start of the first line of a text that begins with a UTF-8 byte-order mark is just
// after the mark (offsets inside the mark map to themselves, so no range built from a line
// start ever has its start after its end). Line numbers, by contrast, come from the
// `LineIndex`, which counts the mark as part of line 1.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "syntax/text_range.h"

namespace velin::source {

using syntax::TextRange;

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// True when `text` begins with a UTF-8 byte-order mark.
constexpr bool starts_with_bom(std::string_view text) { return text.starts_with(kByteOrderMark); }

/// Python's in-line whitespace: space, tab and form feed.
constexpr bool is_line_whitespace(char c) { return c == ' ' || c == '\t' || c == '\f'; }

/// True when `text` holds a "\n" or "\r".
bool holds_line_break(std::string_view text);
/// True when `text`'s bytes [a, b) hold a "\n" or "\r"; false when b <= a.
inline bool holds_line_break(std::string_view text, uint32_t a, uint32_t b) {
  return a < b && holds_line_break(text.substr(a, b - a));
}

/// True when `text`'s bytes [a, b) hold exactly one line break ("\r\n" is one, and a "\r" whose
/// "\n" is at `b` is none); false when b <= a.
bool holds_one_line_break(std::string_view text, uint32_t a, uint32_t b);

/// Just after the last "\n" or "\r" before `offset`; on the first line 0, or min(3, offset)
/// when the text begins with a byte-order mark.
uint32_t line_start(std::string_view text, uint32_t offset);
/// The first "\n" or "\r" at or after `offset`, or the end of the text.
uint32_t line_end(std::string_view text, uint32_t offset);
/// Just after the line break that ends `offset`'s line ("\r\n" counts two bytes), or the end of
/// the text.
uint32_t full_line_end(std::string_view text, uint32_t offset);

/// [line start, line end) of `offset`.
TextRange line_range(std::string_view text, uint32_t offset);
/// [line start, full line end) of `offset`.
TextRange full_line_range(std::string_view text, uint32_t offset);
/// [line start of `a`, line end of `b`), for a <= b.
TextRange lines_range(std::string_view text, uint32_t a, uint32_t b);
/// [line start of `a`, full line end of `b`), for a <= b.
TextRange full_lines_range(std::string_view text, uint32_t a, uint32_t b);

/// True when only spaces, tabs and form feeds stand between `offset`'s line start and `offset`
/// (a comment starting there is an own-line comment).
bool is_own_line_offset(std::string_view text, uint32_t offset);

/// The ranges of `comments` (sorted by start, disjoint) that start at or after `a` and end at
/// or before `b`.
std::span<const TextRange> comments_in(std::span<const TextRange> comments, uint32_t a, uint32_t b);

/// True when some range of `ranges` (sorted by start, disjoint) shares an offset with the
/// closed span [start, end]; a range that only touches the span counts.
bool any_range_overlaps(std::span<const TextRange> ranges, uint32_t start, uint32_t end);

}  // namespace velin::source
