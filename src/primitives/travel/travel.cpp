/*
 * Re-indents the continuation rows of a multi-line piece of source when it moves to another
 * column. `travel_span` slices the text and flags the rows that begin inside a string,
 * `plan_row_travel` turns the indents found into one plan, and `apply_row_travel` rewrites the
 * rows by it. A plan either shifts the content rows by one delta, or also sets the closing-bracket
 * row at a column of its own. Row 0, blank rows and string rows are copied byte for byte, so
 * planning and applying must be given the same `string_rows`.
 */
#include "primitives/travel/travel.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "source/context_queries.h"
#include "source/line_queries.h"
#include "support/saturating.h"
#include "syntax/lexer.h"

namespace velin::primitives::travel {
namespace {

/// One row of a snippet: its text without the terminator, and the terminator.
struct Row {
  std::string_view body;
  std::string_view terminator;
};

/// The first "\r" or "\n" of `snippet` at or after `from`, or its size: one byte test per byte
/// (`find_first_of` searches the set once per byte).
size_t next_break(std::string_view snippet, size_t from) {
  const char* data = snippet.data();
  const size_t n = snippet.size();
  if (from >= n) return n;
  const void* lf = std::memchr(data + from, '\n', n - from);
  const size_t end = lf == nullptr ? n : static_cast<size_t>(static_cast<const char*>(lf) - data);
  // Searching only up to the "\n" already found keeps this scan within the row.
  const void* cr = std::memchr(data + from, '\r', end - from);
  return cr == nullptr ? end : static_cast<size_t>(static_cast<const char*>(cr) - data);
}

/// The length of the leading run of spaces, tabs and form feeds of `text`.
size_t blank_lead(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\f'))
    ++i;
  return i;
}

/// The row of `snippet` starting at `start` (< its size), and where the next one starts.
Row row_at(std::string_view snippet, size_t start, size_t& next) {
  const size_t end = next_break(snippet, start);
  if (end == snippet.size()) {
    next = end;
    return {snippet.substr(start), {}};
  }
  size_t after = end + 1;
  // "\r\n" is one terminator; a lone "\r" ends a row by itself.
  if (snippet[end] == '\r' && after < snippet.size() && snippet[after] == '\n') ++after;
  next = after;
  return {snippet.substr(start, end - start), snippet.substr(end, after - end)};
}

// A final terminator opens no further row: "a\n" gives one row, and an empty snippet none.
std::vector<Row> split_rows(std::string_view snippet) {
  std::vector<Row> rows;
  size_t start = 0;
  while (start < snippet.size())
    rows.push_back(row_at(snippet, start, start));
  return rows;
}

// Rows past the end of `string_rows` count as ordinary rows, so a short or empty span is allowed.
bool is_string_row(std::span<const bool> string_rows, size_t i) {
  return i < string_rows.size() && string_rows[i];
}

bool is_blank(std::string_view body) {
  // A row whose first byte past its spaces, tabs and form feeds is printable ASCII holds content;
  // anything else is left to the Unicode test.
  const size_t lead = blank_lead(body);
  if (lead == body.size()) return true;
  const auto c = static_cast<unsigned char>(body[lead]);
  if (c > 0x20 && c < 0x7F) return false;
  return source::trim_unicode_whitespace_start(body).empty();
}

/// A continuation row that is not a string row and holds more than whitespace.
bool is_content_row(const std::vector<Row>& rows, std::span<const bool> string_rows, size_t i) {
  return i > 0 && !is_string_row(string_rows, i) && !is_blank(rows[i].body);
}

bool is_closer(char c) {
  return c == ')' || c == ']' || c == '}';
}

/// True when `rest` (a row from its leading closing bracket on) closes nothing beyond that
/// first bracket.
bool closes_only_its_first_bracket(std::string_view rest) {
  syntax::Lexed lexed = syntax::lex_fragment(rest);
  int64_t depth = 0;
  bool first = true;
  for (const syntax::Token& token : lexed.tokens) {
    if (first) {
      first = false;
      continue;
    }
    switch (token.kind) {
      case syntax::TokenKind::kLpar:
      case syntax::TokenKind::kLsqb:
      case syntax::TokenKind::kLbrace: ++depth; break;
      case syntax::TokenKind::kRpar:
      case syntax::TokenKind::kRsqb:
      case syntax::TokenKind::kRbrace:
        // A closer at depth 0 belongs to a bracket opened before this row: `) + g(x)` passes, `)]`
        // does not.
        if (depth == 0) return false;
        --depth;
        break;
      default: break;
    }
  }
  return true;
}

/// The character column of `offset` on its line, counted from 0, without a leading byte-order mark.
uint64_t char_column(const source::SourceContext& ctx, uint32_t offset) {
  return ctx.line_index().column_number(ctx.text(), offset) - 1;
}

}  // namespace

// A tab or form feed counts as one, the same as a space.
uint64_t indent_chars(std::string_view text) {
  return blank_lead(text);
}

namespace {

std::optional<uint64_t> least_content_indent(std::string_view snippet, std::span<const bool> string_rows,
                                             bool skip_closer_rows) {
  // One pass over the rows, none kept: a long run of string parts is read once.
  std::optional<uint64_t> least;
  size_t start = 0;
  for (size_t i = 0; start < snippet.size(); ++i) {
    const Row row = row_at(snippet, start, start);
    // The index advances on skipped rows too, which keeps it in step with `string_rows`.
    if (i == 0 || is_string_row(string_rows, i) || is_blank(row.body)) continue;
    uint64_t width = indent_chars(row.body);
    if (skip_closer_rows && width < row.body.size() && is_closer(row.body[width])) continue;
    least = least ? std::min(*least, width) : width;
  }
  return least;
}

}  // namespace

// Rows that start with a closing bracket count here: for "f(\n        a,\n    )" the answer is 4.
// None when row 0 is the only content.
std::optional<uint64_t> min_continuation_indent(std::string_view snippet, std::span<const bool> string_rows) {
  return least_content_indent(snippet, string_rows, false);
}

// Rows that start with a closing bracket are passed over wherever they stand: for "f(\n
// a,\n    )" the answer is 8.
std::optional<uint64_t> min_indent_before_closers(std::string_view snippet,
                                                  std::span<const bool> string_rows) {
  return least_content_indent(snippet, string_rows, true);
}

// Plans for a snippet whose first row ends in an opening bracket: the shallowest content row goes
// to `target` + 4 and a closing row to `target`. Any other shape gives the default plan, which the
// caller answers with a shift of its own.
TravelPlan plan_hanging_rows(std::string_view snippet, std::span<const bool> string_rows, uint64_t target) {
  const TravelPlan stay{};
  std::vector<Row> rows = split_rows(snippet);
  if (rows.empty()) return stay;
  std::string_view first = source::trim_unicode_whitespace_end(rows[0].body);
  if (first.empty() || (first.back() != '(' && first.back() != '[' && first.back() != '{')) return stay;
  if (is_string_row(string_rows, 1)) return stay;

  std::vector<size_t> content;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (is_content_row(rows, string_rows, i)) content.push_back(i);
  }
  if (content.empty()) return stay;

  std::optional<uint64_t> closing_indent;
  {
    std::string_view last = rows[content.back()].body;
    uint64_t indent = indent_chars(last);
    std::string_view rest = last.substr(indent);
    // A last row such as `))` fails this test and stays in `content`, where the loop below turns
    // the whole plan down.
    if (!rest.empty() && is_closer(rest.front()) && closes_only_its_first_bracket(rest)) {
      closing_indent = indent;
      content.pop_back();
    }
  }
  if (content.empty()) return stay;
  uint64_t least = UINT64_MAX;
  for (size_t i : content) {
    std::string_view body = rows[i].body;
    uint64_t indent = indent_chars(body);
    // Indexing is in range because content rows are never blank. A closer here, as in the `)(` row
    // of a chained call, means the rows do not form one simple hanging block.
    if (is_closer(body[indent])) return stay;
    least = std::min(least, indent);
  }
  int64_t delta = static_cast<int64_t>(target) + 4 - static_cast<int64_t>(least);
  // With `target` 4 and the shallowest row at 12, the delta is -4. A closer at 8 lands on 4 and
  // shifts along with the rest; one at 12 would land on 8, so it gets `target` as its own column.
  if (closing_indent && saturating_add_signed(*closing_indent, delta) != target) {
    return {TravelKind::kHang, target, delta};
  }
  return {TravelKind::kShift, target, delta};
}

TravelPlan plan_row_travel(const source::SourceContext& ctx, std::string_view snippet,
                           std::span<const bool> string_rows, uint32_t anchor, const TravelTarget& target) {
  // This minimum includes a closing row, while `plan_hanging_rows` leaves that row out, so the two
  // can measure different rows of one snippet.
  std::optional<uint64_t> least = min_continuation_indent(snippet, string_rows);
  if (!least) return {};
  auto shift_to = [&](uint64_t column) {
    return TravelPlan{TravelKind::kShift, 0, static_cast<int64_t>(column) - static_cast<int64_t>(*least)};
  };
  if (*least <= char_column(ctx, target.origin)) {
    TravelPlan hang = plan_hanging_rows(snippet, string_rows, target.indent);
    return hang.kind == TravelKind::kStay ? shift_to(target.indent) : hang;
  }
  // Rows one step of 4 in from the anchor's line keep that step at the new place: line indent 4,
  // rows at 8 and a target indent of 0 put the shallowest row at 4.
  if (*least == source::line_indent_chars(ctx.text(), anchor) + 4) {
    TravelPlan hang = plan_hanging_rows(snippet, string_rows, target.indent);
    return hang.kind == TravelKind::kStay ? shift_to(target.indent + 4) : hang;
  }
  // Otherwise the rows follow the anchor: if it goes from column 10 to 6, a row at 14 goes to 10.
  return {TravelKind::kShift, 0,
          static_cast<int64_t>(target.column) - static_cast<int64_t>(char_column(ctx, anchor))};
}

std::string apply_row_travel(std::string_view snippet, const TravelPlan& plan,
                             std::span<const bool> string_rows) {
  std::string out;
  std::vector<Row> rows = split_rows(snippet);
  if (rows.empty()) return out;
  out.reserve(snippet.size() + rows.size() * 4);
  size_t last_content = 0;  // 0: none (row 0 is never a content row)
  // Under `kHang` this must find the row the plan took as the closer, hence the same
  // `is_content_row` test.
  for (size_t i = 1; i < rows.size(); ++i) {
    if (is_content_row(rows, string_rows, i)) last_content = i;
  }
  out.append(rows[0].body).append(rows[0].terminator);
  for (size_t i = 1; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (!is_content_row(rows, string_rows, i)) {
      // Leading whitespace in a string row is part of the string's value, so changing it would
      // change the program.
      out.append(row.body).append(row.terminator);
      continue;
    }
    uint64_t old_indent = indent_chars(row.body);
    uint64_t indent = plan.kind == TravelKind::kHang && i == last_content
                          ? plan.column
                          : saturating_add_signed(old_indent, plan.delta);
    // The new indent is written in spaces only, so a moved row loses its tabs.
    out.append(indent, ' ');
    out.append(row.body.substr(old_indent)).append(row.terminator);
  }
  return out;
}

// `start` must not exceed `end`, since the length is an unsigned difference.
edit::SpanText travel_span(const source::SourceContext& ctx, uint32_t start, uint32_t end,
                            const TravelTarget& target) {
  std::string_view text = ctx.text().substr(start, end - start);
  std::vector<bool> flags = source::string_continuation_lines(ctx, start, end);
  // std::vector<bool> has no contiguous storage: copy into a span-able buffer.
  std::unique_ptr<bool[]> rows(new bool[flags.size()]);
  std::copy(flags.begin(), flags.end(), rows.get());
  std::span<const bool> string_rows(rows.get(), flags.size());
  TravelPlan plan = plan_row_travel(ctx, text, string_rows, start, target);
  // A zero shift skips the rewrite, which would otherwise turn tab indents into spaces.
  if (plan.kind == TravelKind::kStay || (plan.kind == TravelKind::kShift && plan.delta == 0))
    return edit::SpanText::view(text);
  return edit::SpanText::owned(apply_row_travel(text, plan, string_rows));
}

// Looks for a line break inside a single part: "a" and "b" joined across two rows give false, a
// triple-quoted part spanning rows gives true. Only `expr` itself is examined, so a call with such
// a string as its argument gives false.
bool has_multiline_string_part(std::string_view source, const syntax::Expr& expr) {
  auto any_part = [&](const syntax::List<syntax::StringPart>& parts) {
    for (const syntax::StringPart& part : parts) {
      const std::string_view text = source.substr(part.range.start, part.range.end - part.range.start);
      if (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos) return true;
    }
    return false;
  };
  switch (expr.kind) {
    case syntax::ExprKind::kStringLiteral:
      return any_part(static_cast<const syntax::ExprStringLiteral&>(expr).parts);
    case syntax::ExprKind::kBytesLiteral:
      return any_part(static_cast<const syntax::ExprBytesLiteral&>(expr).parts);
    case syntax::ExprKind::kFString: return any_part(static_cast<const syntax::ExprFString&>(expr).parts);
    case syntax::ExprKind::kTString: return any_part(static_cast<const syntax::ExprTString&>(expr).parts);
    default: return false;
  }
}

}  // namespace velin::primitives::travel
