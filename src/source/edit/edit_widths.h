// Display widths of source stretches as they will read once pending edits are applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::edit {

/// The display width the pending `edits` (sorted by start; a `Forecast` may hold overlapping
/// ones) take out of the span [a, b]: over the edits wholly inside the span — leaving out an
/// insertion exactly at a or at b, and an edit that starts before the end of an edit met before
/// it (the first of two overlapping edits counts) — the width of the replaced text minus the
/// width of its replacement, summed. Negative when the edits widen the span. No allocation.
///
///   "x = foo(a,  b)" with the two spaces after "," deleted, span [0, 14]   ->  2
int64_t width_removed_by_edits(std::string_view text, std::span<const Edit> edits, uint32_t a, uint32_t b);

/// `width` less the signed `removed`, saturating: never below 0, and the largest value when an
/// added width would overflow.
size_t width_less_removed(size_t width, int64_t removed);

/// The display width of [start, end) once the pending edits inside it are applied, saturating
/// at zero.
size_t source_span_width_after_edits(std::string_view text, std::span<const Edit> edits, uint32_t start,
                                     uint32_t end);

/// The display width of `rendered`, a rendering of the span [start, end) of `text`, less what
/// the span loses to pending edits (saturating). A rendering byte for byte equal to the span meets
/// every pending edit (`source_edits`, the caller's `Forecast`); a re-rendered text has already
/// normalised the spacing later rules would strip and meets only `rendered_edits` (the rewrites).
size_t span_width_after_edits(std::span<const Edit> rendered_edits, std::string_view text,
                              std::span<const Edit> source_edits, std::string_view rendered, uint32_t start,
                              uint32_t end);

/// True when `expands_literals` is on and `expr` is a collection a reflow may explode that
/// stands on one line: no line break in its text, and a multi-item collection without comments
/// (a dict with an entry, a list or set of two or more, a parenthesized tuple of two or more).
bool is_one_line_collection(bool expands_literals, const source::SourceContext& ctx,
                            const syntax::Expr& expr);

/// True when every line of the lines around [start, end] (from the line start of `start` to the
/// line end of `end`), with the pending edits inside them applied, is at most `budget` columns
/// wide. An empty text fits.
bool edited_lines_fit(std::string_view text, uint32_t start, uint32_t end, std::span<const Edit> edits,
                      size_t budget);

// The same over a source model.
inline int64_t width_removed_by_edits(const source::SourceContext& ctx, std::span<const Edit> edits,
                                      uint32_t a, uint32_t b) {
  return width_removed_by_edits(ctx.text(), edits, a, b);
}
inline size_t source_span_width_after_edits(const source::SourceContext& ctx, std::span<const Edit> edits,
                                            uint32_t start, uint32_t end) {
  return source_span_width_after_edits(ctx.text(), edits, start, end);
}
inline size_t span_width_after_edits(std::span<const Edit> rendered_edits, const source::SourceContext& ctx,
                                     std::span<const Edit> source_edits, std::string_view rendered,
                                     uint32_t start, uint32_t end) {
  return span_width_after_edits(rendered_edits, ctx.text(), source_edits, rendered, start, end);
}
inline bool edited_lines_fit(const source::SourceContext& ctx, uint32_t start, uint32_t end,
                             std::span<const Edit> edits, size_t budget) {
  return edited_lines_fit(ctx.text(), start, end, edits, budget);
}

}  // namespace velin::primitives::edit
