// The line, bracket, statement and cell queries over a `SourceContext`: thin forms of the
// queries in lines.h, line_queries.h, token_queries.h, blank_lines.h, cells.h,
// statement_queries.h and bracket_queries.h that read the model's text, tokens, comment ranges,
// cell boundaries, line index and tree. `paren_starts`, `grouping_opens` and `token_summary` fill
// the model's tables on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "source/blank_lines.h"
#include "source/bracket_queries.h"
#include "source/cells.h"
#include "source/display_width.h"
#include "source/line_queries.h"
#include "source/source_context.h"
#include "source/source_view.h"
#include "source/statement_queries.h"
#include "source/token_queries.h"

namespace velin::source {

/// The model's text, tokens, comment ranges and cell boundaries.
inline SourceView view_of(const SourceContext& ctx) {
  return SourceView{ctx.text(), ctx.tokens(), ctx.comment_ranges(), ctx.cell_boundaries()};
}

/// The module's top-level statements.
inline Statements top_level_statements(const SourceContext& ctx) { return statements_of(ctx.module().body); }

// Line queries.

inline uint32_t line_start_with_comments(const SourceContext& ctx, uint32_t offset, uint32_t bound) {
  return line_start_with_comments(ctx.text(), ctx.comment_ranges(), offset, bound);
}
inline bool on_following_line(const SourceContext& ctx, uint32_t a, uint32_t b) {
  return on_following_line(ctx.line_index(), a, b);
}
inline size_t line_indent_chars(const SourceContext& ctx, uint32_t offset) {
  return line_indent_chars(ctx.text(), offset);
}
inline TextRange logical_line_end(const SourceContext& ctx, uint32_t offset) {
  return logical_line_end(ctx.text(), ctx.tokens(), offset);
}
inline TextRange logical_line_start(const SourceContext& ctx, uint32_t offset) {
  return logical_line_start(ctx.tokens(), offset);
}
inline bool follows_backslash_continuation(const SourceContext& ctx, uint32_t offset) {
  return follows_backslash_continuation(ctx.text(), ctx.comment_ranges(), offset);
}
inline bool comma_follows_element(const SourceContext& ctx, std::span<syntax::Expr* const> elements) {
  return comma_follows_element(ctx.text(), elements);
}
inline bool multiline_beyond_delimiters(const SourceContext& ctx, TextRange range) {
  return multiline_beyond_delimiters(ctx.text(), range);
}
/// The display width of the model's text from `start` for `end - start` bytes (as
/// `text().substr` takes them): their number when the text is all ASCII, where every character
/// is one column.
inline size_t display_width(const SourceContext& ctx, uint32_t start, uint32_t end) {
  const std::string_view span = ctx.text().substr(start, end - start);
  return ctx.line_index().has_non_ascii() ? display_width(span) : span.size();
}
inline size_t code_width_before_comment(const SourceContext& ctx, uint32_t offset, uint32_t bound) {
  return code_width_before_comment(ctx.text(), ctx.comment_ranges(), offset, bound);
}
inline std::optional<CommentMarkerGap> comment_marker_gap(const SourceContext& ctx, uint32_t start,
                                                          uint32_t end, bool spaced_is_none) {
  return comment_marker_gap(ctx.text(), start, end, spaced_is_none);
}

// Blank-line scans and cells.

inline uint32_t blank_run_start(const SourceContext& ctx, uint32_t offset) {
  return blank_run_start(view_of(ctx), offset);
}
inline std::optional<TextRange> leading_blank_lines(const SourceContext& ctx, uint32_t offset) {
  return leading_blank_lines(view_of(ctx), offset);
}
inline std::optional<TextRange> trailing_blank_lines(const SourceContext& ctx, uint32_t anchor,
                                                     uint32_t offset) {
  return trailing_blank_lines(view_of(ctx), anchor, offset);
}
inline TextRange cell_full_lines_range(const SourceContext& ctx, uint32_t a, uint32_t b) {
  return cell_full_lines_range(ctx.text(), ctx.cell_boundaries(), a, b);
}
inline bool cell_boundary_is_clean(const SourceContext& ctx, size_t index) {
  return cell_boundary_is_clean(ctx.text(), ctx.cell_boundaries(), top_level_statements(ctx), index);
}

// Bracket and statement queries.

/// The model's token summary (source/token_summary.h), built on first use.
inline const TokenSummary& token_summary(const SourceContext& ctx) {
  return ctx.lazy_tables().token_summary.get_or_init(
      [&] { return TokenSummary::build(ctx.text(), ctx.tokens()); });
}

/// The model's `paren_starts` table, built on first use.
inline const std::vector<uint32_t>& paren_starts(const SourceContext& ctx) {
  return ctx.lazy_tables().paren_starts.get_or_init([&] { return build_paren_starts(ctx.tokens()); });
}
/// `collect_docstrings` over the model's module statements (bracket_queries.h), built on first
/// use: the docstring rules and their analyses each read the same list of one model.
inline const std::vector<DefinitionDocstring>& definition_docstrings(const SourceContext& ctx) {
  return ctx.lazy_tables().definition_docstrings.get_or_init([&] {
    std::vector<DefinitionDocstring> out;
    collect_docstrings(statements_of(ctx.module().body), out);
    return out;
  });
}

/// The model's `grouping_opens` table (bracket_queries.h), built on first use.
inline const std::vector<uint32_t>& grouping_opens(const SourceContext& ctx) {
  return ctx.lazy_tables().grouping_opens.get_or_init(
      [&] { return build_grouping_opens(ctx.text(), ctx.tokens()); });
}
inline TextRange parenthesized_range(const SourceContext& ctx, const syntax::Expr& expr, ParenParent parent) {
  // Past the blanks before it on its line, an expression that follows anything but a "(" or a
  // line break follows the last character of a token other than "(": it has no parentheses.
  const std::string_view text = ctx.text();
  uint32_t before = expr.range.start;
  while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\f'))
    --before;
  if (before == 0) return expr.range;
  const auto c = static_cast<unsigned char>(text[before - 1]);
  if (c > ' ' && c < 0x7f && c != '(') return expr.range;
  const std::vector<uint32_t>& starts = paren_starts(ctx);
  if (starts.empty()) return expr.range;
  return parenthesized_range(ctx.tokens(), starts, expr.range, parent);
}
inline TextRange multiline_parenthesized_range(const SourceContext& ctx, const syntax::Expr& expr,
                                               ParenParent parent) {
  return multiline_parenthesized_range(ctx.text(), ctx.tokens(), paren_starts(ctx), expr.range, parent);
}
inline bool multi_item_collection_without_comments(const SourceContext& ctx, const syntax::Expr& expr) {
  return multi_item_collection_without_comments(ctx.comment_ranges(), expr);
}
inline bool arguments_without_comments(const SourceContext& ctx, const syntax::Arguments& arguments) {
  return arguments_without_comments(ctx.comment_ranges(), arguments);
}
inline std::vector<bool> string_continuation_lines(const SourceContext& ctx, uint32_t a, uint32_t b) {
  return string_continuation_lines(ctx.text(), ctx.line_index(), ctx.tokens(), a, b);
}
inline void docstrings_in_ranges(const SourceContext& ctx, std::span<const TextRange> ranges,
                                 std::vector<const syntax::ExprStringLiteral*>& out) {
  docstrings_in_ranges(ctx.module(), ranges, out);
}

}  // namespace velin::source
