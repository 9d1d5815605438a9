/*
 * Answers small layout questions about source text from byte offsets, with the comment ranges
 * passed in where they matter. The functions keep no state, and the string views they return point
 * into the caller's text. The two trims eat white space from one end, and the queries on commas,
 * delimiters and code width build on them. Functions that walk comment ranges rely on those being
 * in text order.
 */
#include "source/line_queries.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "source/display_width.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::source {

namespace {

bool is_break(char c) { return c == '\n' || c == '\r'; }

// The White_Space characters below U+0080: tab, line feed, vertical tab, form feed, carriage
// return and space. Most text trimmed is ASCII, and an ASCII byte needs no decoding nor a
// property look-up.
bool is_ascii_white_space(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

}  // namespace

std::string_view trim_unicode_whitespace_start(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    const auto byte = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    if (byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      ++i;
      continue;
    }
    // Decoding advances a copy of the index, so a character that stops the trim stays whole in the
    // result. Ill-formed UTF-8 yields a negative c and ends the trim as well.
    int32_t next = i;
    UChar32 c;
    U8_NEXT(s.data(), next, n, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return s.substr(static_cast<size_t>(i));
}

std::string_view trim_unicode_whitespace_end(std::string_view s) {
  auto i = static_cast<int32_t>(s.size());
  while (i > 0) {
    const auto byte = static_cast<unsigned char>(s[static_cast<size_t>(i - 1)]);
    if (byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      --i;
      continue;
    }
    int32_t prev = i;
    UChar32 c;
    // Steps back to the first byte of the character that ends at prev, so a trailing U+3000 moves
    // i down by three.
    U8_PREV(s.data(), 0, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = prev;
  }
  return s.substr(0, static_cast<size_t>(i));
}

uint32_t line_start_with_comments(std::string_view text, std::span<const TextRange> comments, uint32_t offset,
                                  uint32_t bound) {
  uint32_t s = line_start(text, offset);
  if (s < bound) return s;
  // Here bound <= s, so the searched span is never inverted.
  std::span<const TextRange> above = comments_in(comments, bound, s);
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    // A comment joins the block only if its line, break included, ends exactly at s. A blank line
    // between them leaves a gap and stops the climb, as does a comment that trails code.
    if (!is_own_line_offset(text, it->start) || full_line_end(text, it->start) != s) break;
    s = line_start(text, it->start);
  }
  return s;
}

bool on_following_line(const LineIndex& index, uint32_t a, uint32_t b) {
  return index.line_number(b) == index.line_number(a) + 1;
}

size_t line_indent_chars(std::string_view text, uint32_t offset) {
  size_t i = line_start(text, offset);
  size_t count = 0;
  while (i + count < text.size() && is_line_whitespace(text[i + count])) ++count;
  return count;
}

bool follows_backslash_continuation(std::string_view text, std::span<const TextRange> comments,
                                    uint32_t offset) {
  uint32_t start = line_start(text, offset);
  if (start == 0 || !is_break(text[start - 1])) return false;  // the first line
  uint32_t k = start - 1;
  // CRLF is one break: in "\\\r\n2" k moves from 2 to 1, and the backslash is found at 0.
  if (text[k] == '\n' && k > 0 && text[k - 1] == '\r') --k;
  if (k == 0 || text[k - 1] != '\\') return false;
  return !any_range_overlaps(comments, k - 1, k);
}

bool comma_follows_on_line(std::string_view text, uint32_t offset) {
  // Cutting at the line end matters because the trim also eats line breaks and would otherwise
  // reach a comma on the next line.
  uint32_t end = line_end(text, offset);
  std::string_view rest = trim_unicode_whitespace_start(text.substr(offset, end - offset));
  return rest.starts_with(',');
}

bool multiline_beyond_delimiters(std::string_view text, TextRange range) {
  VELIN_CHECK(range.end <= text.size(), "invariant: range lies inside the text");
  std::string_view s = range.slice(text);
  // The first and the last break of the range, found a block at a time (a set search reads
  // each byte with a call of its own).
  const size_t first = line_end(s, 0);
  if (first == s.size()) return false;
  if (trim_unicode_whitespace_end(trim_unicode_whitespace_start(s.substr(0, first))).size() != 1) return true;
  // The range holds a break, so the line start of its end lies just past the last one.
  const size_t last = line_start(s, static_cast<uint32_t>(s.size())) - 1;
  // Positions are compared by byte: in "(\n)" both are 1, while in "(\r\n)" they are 1 and 2 and
  // the closing line decides.
  if (last == first) return true;  // no further break after the first one
  return trim_unicode_whitespace_start(s.substr(last + 1)).size() != 1;
}

std::optional<CommentMarkerGap> comment_marker_gap(std::string_view text, uint32_t start, uint32_t end,
                                                   bool spaced_is_none) {
  VELIN_CHECK(start <= end && end <= text.size(), "invariant: comment lies inside the text");
  uint32_t m = start;
  while (m < end && text[m] == '#') ++m;
  // Returning here also keeps text[m] below from reading past the comment.
  if (m == end) return CommentMarkerGap{TextRange::empty_at(end), false};
  char first = text[m];
  if (first == '!' || first == '\'' || first == ':' || first == '|') return std::nullopt;
  uint32_t t = m;
  while (t < end && is_line_whitespace(text[t])) ++t;
  bool has_text = t < end;
  // Only the first blank is tested, so "##  word" gives none too, while a tab still yields a gap.
  if (spaced_is_none && first == ' ' && has_text) return std::nullopt;
  return CommentMarkerGap{TextRange(m, t), has_text};
}

size_t code_width_before_comment(std::string_view text, std::span<const TextRange> comments, uint32_t offset,
                                 uint32_t bound) {
  uint32_t stop = bound;
  TextRange line = full_line_range(text, offset);
  // The first comment that shares its line with code settles the search, even when it lies outside
  // [offset, bound) and leaves stop alone.
  for (const TextRange& c : comments_in(comments, line.start, line.end)) {
    if (is_own_line_offset(text, c.start)) continue;
    if (c.start >= offset && c.start < bound) stop = c.start;
    break;
  }
  // Guards the unsigned subtraction below. For "x = 1  # c" with offset 0 and bound 10, stop is 7
  // and the trimmed width is 5.
  VELIN_CHECK(offset <= stop, "invariant: the width stop lies at or after the offset");
  return display_width(trim_unicode_whitespace_end(text.substr(offset, stop - offset)));
}

}  // namespace velin::source
