#include "primitives/comments/comments.h"

#include <algorithm>
#include <cstring>

#include <unicode/utf8.h>

#include "source/line_queries.h"
#include "source/lines.h"
#include "source/suppression/directives.h"
#include "support/check.h"
#include "syntax/pragma.h"

namespace velin::primitives::comments {

namespace {

using source::trim_unicode_whitespace_end;
using source::trim_unicode_whitespace_start;

std::string_view trim(std::string_view s) {
  return trim_unicode_whitespace_end(trim_unicode_whitespace_start(s));
}

std::string_view trim_line_blanks(std::string_view s) {
  while (!s.empty() && source::is_line_whitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && source::is_line_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The code points of `s`, decoded; an invalid byte stands for itself (never a divider).
template <class F>
void for_each_char(std::string_view s, F&& f) {
  const auto n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    f(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for_each_char(s, [&](char32_t) { ++n; });
  return n;
}

// The length of the run of equal characters that opens `s` when it opens with a divider; the
// decoding stops at the first character past the run.
size_t leading_divider_run(std::string_view s) {
  const auto n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  size_t run = 0;
  std::optional<char32_t> first;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    const auto cp = static_cast<char32_t>(c < 0 ? 0xFFFD : c);
    if (!first) {
      if (!is_divider_char(cp)) break;
      first = cp;
    }
    if (cp != *first) break;
    ++run;
  }
  return run;
}

bool is_directive_line(std::string_view line) {
  std::string_view t = trim_unicode_whitespace_start(line);
  suppression::SuppressionDirectives d = suppression::parse_suppression_comment(t);
  if (d.ignore || d.skip || d.on_off) return true;
  return syntax::is_pragma_comment(t);
}

// Calls `f` on every line of `s`, split at "\n", "\r" and "\r\n", without its break; stops when
// `f` returns true and returns whether it did.
template <class F>
bool any_line(std::string_view s, F&& f) {
  while (true) {
    if (s.empty()) return f(s);
    // The first break: the first "\n", unless a "\r" comes before it (`find_first_of` would call
    // memchr on the two-byte set once per character).
    const void* nl = std::memchr(s.data(), '\n', s.size());
    const size_t upto =
        nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - s.data()) : s.size();
    const void* cr = std::memchr(s.data(), '\r', upto);
    const size_t brk = cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - s.data()) : upto;
    if (brk == s.size()) return f(s);
    if (f(s.substr(0, brk))) return true;
    size_t next = brk + 1;
    if (s[brk] == '\r' && next < s.size() && s[next] == '\n') ++next;
    s = s.substr(next);
  }
}

// The first trailing comment among the comments of `line` (a full line).
std::optional<TextRange> first_trailing_comment(std::string_view text, std::span<const TextRange> comments,
                                                TextRange line) {
  for (const TextRange& c : source::comments_in(comments, line.start, line.end)) {
    if (!source::is_own_line_offset(text, c.start)) return c;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TextRange> own_line_comment_span(std::string_view text, std::span<const TextRange> comments,
                                               uint32_t a, uint32_t b) {
  VELIN_CHECK(a <= b, "assertion failed: start.raw <= end.raw");
  // Every comment starts with '#': a short stretch without one holds none, and most gaps
  // between statements are a few blank characters.
  constexpr uint32_t kScanLimit = 256;
  if (b - a <= kScanLimit && b <= text.size() && std::memchr(text.data() + a, '#', b - a) == nullptr) {
    return std::nullopt;
  }
  std::optional<uint32_t> start;
  uint32_t end = 0;
  for (const TextRange& c : source::comments_in(comments, a, b)) {
    if (!source::is_own_line_offset(text, c.start)) continue;
    if (!start) start = source::line_start(text, c.start);
    end = c.end;
  }
  if (!start) return std::nullopt;
  return TextRange(*start, end);
}

std::optional<uint32_t> indented_comment_tail(const source::SourceView& source, uint32_t statement_start,
                                              uint32_t block_end, uint32_t bound) {
  const std::string_view text = source.text;
  const size_t indent = source::line_indent_chars(text, statement_start);
  // The first cell boundary after the statement's start; a comment at or after it lies in a
  // later cell.
  auto next_cell = std::upper_bound(source.cells.begin(), source.cells.end(), statement_start);
  auto qualifies = [&](uint32_t prev_end, const TextRange& c) {
    if (c.start < prev_end) return false;
    if (!trim_unicode_whitespace_start(text.substr(prev_end, c.start - prev_end)).empty()) return false;
    if (!source::is_own_line_offset(text, c.start)) return false;
    if (source::line_indent_chars(text, c.start) <= indent) return false;
    return next_cell == source.cells.end() || *next_cell > c.start;
  };
  std::optional<uint32_t> end;
  uint32_t prev = block_end;
  for (const TextRange& c : source::comments_in(source.comments, block_end, std::max(bound, block_end))) {
    if (!qualifies(prev, c)) break;
    end = c.end;
    prev = c.end;
  }
  return end;
}

bool is_divider_char(char32_t cp) {
  switch (cp) {
    case '#': case '*': case '-': case '=': case '_': case '~':
    case 0x2500: case 0x2501: case 0x2550:
      return true;
    default:
      return false;
  }
}

size_t divider_run(std::string_view text) {
  size_t run = 0;
  auto i = static_cast<int32_t>(text.size());
  std::optional<char32_t> last;
  while (i > 0) {
    UChar32 c;
    U8_PREV(text.data(), 0, i, c);
    auto cp = static_cast<char32_t>(c < 0 ? 0xFFFD : c);
    if (!last) {
      if (!is_divider_char(cp)) return 0;
      last = cp;
    }
    if (cp != *last) break;
    ++run;
  }
  return run;
}

bool is_divider_comment(std::string_view line) {
  std::string_view t = trim_unicode_whitespace_start(line);
  if (!t.starts_with('#')) return false;
  std::string_view body = trim(t.substr(1));
  const size_t lead = leading_divider_run(body);
  const size_t tail = divider_run(body);
  const size_t tail2 = body.ends_with('#') ? divider_run(body.substr(0, body.size() - 1)) : 0;
  const size_t m = std::max({lead, tail, tail2});
  if (m >= 5) return true;
  if (m >= 3 && char_count(body) > m) return true;
  return t.starts_with("##");
}

bool has_directive_or_divider(std::string_view text, uint32_t start, uint32_t end) {
  VELIN_CHECK(start <= end && end <= text.size(), "assertion failed: start.raw <= end.raw");
  // One pass: some line is a divider or some line a directive.
  return any_line(text.substr(start, end - start),
                  [](std::string_view line) { return is_divider_comment(line) || is_directive_line(line); });
}

bool has_keep_directive(std::string_view comment) {
  size_t hash = comment.find('#');
  while (hash != std::string_view::npos) {
    size_t next = comment.find('#', hash + 1);
    std::string_view part = trim_line_blanks(comment.substr(hash + 1, next == std::string_view::npos
                                                                          ? std::string_view::npos
                                                                          : next - hash - 1));
    if (part.starts_with("velin:") && trim_line_blanks(part.substr(6)) == "keep") return true;
    hash = next;
  }
  return false;
}

std::optional<size_t> find_noqa_marker(std::string_view comment) {
  for (size_t hash = comment.find('#'); hash != std::string_view::npos; hash = comment.find('#', hash + 1)) {
    std::string_view rest = trim_unicode_whitespace_start(comment.substr(hash + 1));
    if (rest.size() < 4 || !ascii_iequals(rest.substr(0, 4), "noqa")) continue;
    if (rest.size() > 4) {
      char c = rest[4];
      if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ' && c != ':') continue;
    }
    return comment.size() - rest.size() + 4;
  }
  return std::nullopt;
}

bool noqa_covers_code(std::string_view comment, std::string_view code) {
  std::optional<size_t> marker = find_noqa_marker(comment);
  if (!marker) return false;
  std::string_view rest = trim_unicode_whitespace_start(comment.substr(*marker));
  if (!rest.starts_with(':')) return true;
  rest.remove_prefix(1);
  bool first = true;
  size_t i = 0;
  while (i < rest.size()) {
    auto is_sep = [](char c) { return c == '\t' || c == ' ' || c == ','; };
    while (i < rest.size() && is_sep(rest[i])) ++i;
    if (i == rest.size()) break;
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    std::string_view piece = rest.substr(i, j - i);
    i = j;
    if (!is_noqa_code(piece)) return first;  // no code at all: blanket; else the list ends here
    first = false;
    if (piece.size() == 4 && ascii_iequals(piece, code)) return true;
  }
  return first;
}

bool noqa_covers_statement(std::string_view text, std::span<const TextRange> comments, TextRange statement,
                           std::string_view code) {
  // A comment ends its line, so none stands before the statement on its first line: every
  // comment either line holds starts within the statement or after it on its last line.
  const auto candidate = std::partition_point(comments.begin(), comments.end(),
                                              [&](const TextRange& c) { return c.start < statement.start; });
  const uint32_t last_end = source::line_end(text, statement.end);
  if (candidate == comments.end() || candidate->start > last_end) return false;
  const auto covers = [&](TextRange line) {
    std::optional<TextRange> c = first_trailing_comment(text, comments, line);
    return c && noqa_covers_code(c->slice(text), code);
  };
  // Each line is asked only when a comment starts on it: a compound statement often holds
  // comments in its body and none on its first or last line.
  const uint32_t first_end = source::full_line_end(text, statement.start);
  if (candidate->start < first_end &&
      covers(TextRange(source::line_start(text, statement.start), first_end))) {
    return true;
  }
  // A statement that ends on its first line has no other line to ask.
  if (statement.end <= first_end) return false;
  const uint32_t last_start = source::line_start(text, statement.end);
  const auto on_last = std::partition_point(candidate, comments.end(),
                                            [&](const TextRange& c) { return c.start < last_start; });
  if (on_last == comments.end() || on_last->start > last_end) return false;
  return covers(TextRange(last_start, source::full_line_end(text, statement.end)));
}

bool is_noqa_code(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_ascii_letter(text[i])) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!is_ascii_digit(text[i])) return false;
  }
  return true;
}

bool is_upper_snake_name(std::string_view name) {
  if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '_'; });
}

}  // namespace velin::primitives::comments
