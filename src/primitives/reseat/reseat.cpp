#include "primitives/reseat/reseat.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/narrow.h"
#include "syntax/token.h"

namespace velin::primitives::reseat {
namespace {

using edit::Edit;
using syntax::Token;
using syntax::TokenKind;


// The characters (UTF-8 lead bytes) of `text`.
uint64_t char_count(std::string_view text) {
  uint64_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool is_bracket_or_comma(TokenKind kind) {
  switch (kind) {
    case TokenKind::kLpar:
    case TokenKind::kRpar:
    case TokenKind::kLsqb:
    case TokenKind::kRsqb:
    case TokenKind::kLbrace:
    case TokenKind::kRbrace:
    case TokenKind::kComma: return true;
    default: return false;
  }
}

bool opens(TokenKind kind) {
  return kind == TokenKind::kLpar || kind == TokenKind::kLsqb || kind == TokenKind::kLbrace;
}
bool closes(TokenKind kind) {
  return kind == TokenKind::kRpar || kind == TokenKind::kRsqb || kind == TokenKind::kRbrace;
}

bool inside(const Edit& e, uint32_t offset) { return e.range.start <= offset && offset < e.range.end; }

// The per-call state: the region's significant tokens and the shift decided for each line.
struct Region {
  const source::SourceContext& ctx;
  std::span<const Edit> reseat;
  std::vector<const Token*> tokens;
  size_t first_line = 0;                    // 1-based line number of the region's first line
  std::vector<std::optional<uint64_t>> memo;  // by line - first_line

  std::string_view text() const { return ctx.text(); }
  size_t line_of(uint32_t offset) const { return ctx.line_index().line_number(offset); }

  uint64_t memo_shift(size_t line) const {
    if (line < first_line || line - first_line >= memo.size()) return 0;
    return memo[line - first_line].value_or(0);
  }

  uint64_t column_of(uint32_t offset) const {
    uint32_t start = source::line_start(text(), offset);
    return char_count(text().substr(start, offset - start));
  }

  // True when `token` may anchor a row: not inside a reseat edit, and not on the row where a
  // reseat edit that spans lines ends (that row's tokens move to another row).
  bool may_anchor(const Token& token) const {
    for (const Edit& e : reseat) {
      if (inside(e, token.range.start)) return false;
      std::string_view replaced = text().substr(e.range.start, e.range.length());
      if (source::holds_line_break(replaced) && line_of(e.range.end) == line_of(token.range.start)) {
        return false;
      }
    }
    return true;
  }

  // The columns removed on `row` before `anchor` by the reseat edits starting on that row.
  uint64_t removed_before(size_t row, uint32_t anchor) const {
    uint64_t removed = 0;
    for (const Edit& e : reseat) {
      if (line_of(e.range.start) != row || e.range.end > anchor) continue;
      size_t before = source::display_width(text().substr(e.range.start, e.range.length()));
      size_t after = source::display_width(e.content_text());
      if (before > after) removed += before - after;
    }
    return removed;
  }

  // The shift of a row of `indent` characters whose innermost open bracket is `opener`.
  uint64_t shift_for(const Token& opener, uint64_t indent) const {
    const size_t opener_row = line_of(opener.range.start);
    std::vector<const Token*> anchors;
    for (const Token* t : tokens) {
      if (t->range.start <= opener.range.start) continue;
      if (line_of(t->range.start) != opener_row) break;
      if (may_anchor(*t)) anchors.push_back(t);
    }
    if (anchors.empty()) return memo_shift(opener_row);
    auto at_indent = [&](const Token* t) { return column_of(t->range.start) == indent; };
    const Token* anchor = nullptr;
    if (at_indent(anchors.front())) {
      anchor = anchors.front();
    } else {
      auto plain = std::find_if(anchors.begin(), anchors.end(), [&](const Token* t) {
        return at_indent(t) && !is_bracket_or_comma(t->kind);
      });
      if (plain != anchors.end()) {
        anchor = *plain;
      } else {
        const uint64_t opener_indent = source::line_indent_chars(ctx, opener.range.start);
        if (indent == opener_indent + 4 || indent == opener_indent + 8) return memo_shift(opener_row);
        auto any = std::find_if(anchors.begin(), anchors.end(), at_indent);
        if (any == anchors.end()) return 0;
        anchor = *any;
      }
    }
    return memo_shift(opener_row) + removed_before(opener_row, anchor->range.start);
  }
};

}  // namespace

void reseat_spans(const source::SourceContext& ctx, std::span<const Edit> reseat, std::vector<Edit>& edits) {
  if (reseat.empty()) return;
  const std::string_view text = ctx.text();
  uint32_t hull_start = reseat.front().range.start;
  uint32_t hull_end = reseat.front().range.end;
  for (const Edit& e : reseat) {
    hull_start = std::min(hull_start, e.range.start);
    hull_end = std::max(hull_end, e.range.end);
  }
  // The region runs from the hull's row to the end of its logical line: when that row ends the
  // logical line there is no row below to move (the usual single-row statement needs no scan).
  const size_t row_break = text.find_first_of("\r\n", hull_start);
  if (row_break == std::string_view::npos) return;
  if (row_break >= hull_end) {
    const std::span<const Token> all = ctx.tokens();
    auto at = std::lower_bound(all.begin(), all.end(), row_break,
                               [](const Token& t, size_t offset) { return t.range.start < offset; });
    if (at != all.end() && at->range.start == row_break && at->kind == TokenKind::kNewline) return;
  }
  const uint32_t region_start = source::line_start(text, hull_start);
  const uint32_t region_end = std::max(source::logical_line_end(ctx, hull_end).end, hull_end);

  Region region{ctx, reseat, {}, ctx.line_index().line_number(region_start), {}};
  const std::span<const Token> tokens = ctx.tokens();
  auto first = std::lower_bound(tokens.begin(), tokens.end(), region_start,
                                [](const Token& t, uint32_t offset) { return t.range.start < offset; });
  for (auto it = first; it != tokens.end() && it->range.start < region_end; ++it) {
    if (!syntax::is_trivia(it->kind)) region.tokens.push_back(&*it);
  }
  const std::vector<bool> string_rows = source::string_continuation_lines(ctx, region_start, region_end);
  region.memo.resize(string_rows.size());

  std::vector<const Token*> stack;
  size_t next_token = 0;
  uint32_t line_start = region_start;
  for (size_t row = 0; line_start <= region_end; ++row) {
    size_t break_at = text.find_first_of("\r\n", line_start);
    if (break_at == std::string_view::npos || break_at > region_end) break_at = region_end;
    const uint32_t line_end = to_u32(break_at);
    const uint32_t next_start =
        line_end + (text.substr(line_end, 2) == "\r\n" ? 2 : (line_end < text.size() ? 1 : 0));
    const std::string_view line = text.substr(line_start, line_end - line_start);
    // The open brackets at this line's start: every region token before it.
    for (; next_token < region.tokens.size() && region.tokens[next_token]->range.start < line_start;
         ++next_token) {
      const Token& t = *region.tokens[next_token];
      if (opens(t.kind)) {
        stack.push_back(&t);
      } else if (closes(t.kind) && !stack.empty()) {
        stack.pop_back();
      }
    }
    const size_t blanks = std::min(line.find_first_not_of(" \t\f"), line.size());
    const bool left_alone =
        row == 0 || (row < string_rows.size() && string_rows[row]) || blanks == line.size() ||
        std::any_of(reseat.begin(), reseat.end(), [&](const Edit& e) { return inside(e, line_start); }) ||
        line.substr(0, blanks).find('\t') != std::string_view::npos || stack.empty();
    if (!left_alone) {
      const uint64_t indent = char_count(line.substr(0, blanks));
      const uint64_t shift = region.shift_for(*stack.back(), indent);
      if (row < region.memo.size()) region.memo[row] = shift;
      const uint64_t cut = std::min<uint64_t>(indent, shift);
      if (cut != 0) {
        VELIN_CHECK(cut <= UINT32_MAX, "indent fits u32");
        Edit deletion =
            Edit::deletion(syntax::TextRange(line_start, line_start + static_cast<uint32_t>(cut)));
        auto at = std::lower_bound(edits.begin(), edits.end(), line_start,
                                   [](const Edit& e, uint32_t offset) { return e.range.start < offset; });
        edits.insert(at, std::move(deletion));
      }
    }
    if (next_start <= line_end || next_start > region_end) break;
    line_start = next_start;
  }
}

}  // namespace velin::primitives::reseat
