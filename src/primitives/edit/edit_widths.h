// Display widths of source stretches as they will read once pending edits are applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "primitives/edit/edit.h"
#include "source/source_context.h"

namespace velin::primitives::edit {

/// The display width the pending `edits` (sorted by start, not overlapping) take out of the span
/// [a, b]: over the edits inside the span — leaving out an insertion exactly at a or at b and an
/// edit that starts before the end of one already counted — the width of the replaced text minus
/// the width of its replacement, summed. Negative when the edits widen the span.
int64_t width_removed_by_edits(std::string_view text, std::span<const Edit> edits, uint32_t a, uint32_t b);

/// The display width of [start, end) once the pending edits inside it are applied, saturating
/// at zero.
size_t source_span_width_after_edits(std::string_view text, std::span<const Edit> edits, uint32_t start,
                                     uint32_t end);

/// True when every line of the lines around [start, end] (from the line start of `start` to the
/// line end of `end`), with the pending edits inside them applied, is at most `budget` columns
/// wide. An empty text fits.
bool edited_lines_fit(std::string_view text, uint32_t start, uint32_t end, std::span<const Edit> edits,
                      size_t budget);

// The same over a source model.
inline int64_t width_removed_by_edits(const source::SourceContext& ctx, std::span<const Edit> edits, uint32_t a,
                                      uint32_t b) {
  return width_removed_by_edits(ctx.text(), edits, a, b);
}
inline size_t source_span_width_after_edits(const source::SourceContext& ctx, std::span<const Edit> edits,
                                            uint32_t start, uint32_t end) {
  return source_span_width_after_edits(ctx.text(), edits, start, end);
}
inline bool edited_lines_fit(const source::SourceContext& ctx, uint32_t start, uint32_t end,
                             std::span<const Edit> edits, size_t budget) {
  return edited_lines_fit(ctx.text(), start, end, edits, budget);
}

}  // namespace velin::primitives::edit
