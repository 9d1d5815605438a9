/*
 * Measures how wide source text becomes once a start-sorted list of pending edits is applied. The
 * span functions do not build the edited text: they take the display width of the text at hand and
 * correct it by the signed sum from `width_removed_by_edits`, with `width_less_removed` keeping
 * the result in range. `edited_lines_fit` does apply the edits, because an edit can add or remove
 * line breaks and so change which lines there are to measure.
 */
#include "source/edit/edit_widths.h"

#include <algorithm>
#include <limits>

#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/lines.h"

namespace velin::primitives::edit {

int64_t width_removed_by_edits(std::string_view text, std::span<const Edit> edits, uint32_t a, uint32_t b) {
  // The binary search needs `edits` sorted by start. An edit that starts before `a` is passed over
  // even when it reaches into the span.
  auto it =
      std::partition_point(edits.begin(), edits.end(), [&](const Edit& e) { return e.range.start < a; });
  int64_t removed = 0;
  uint32_t covered = a;  // the end of the text the edits met so far stand for
  for (; it != edits.end() && it->range.start <= b; ++it) {
    const Edit& e = *it;
    if (e.range.end > b) continue;
    if (e.range.is_empty() && (e.range.start == a || e.range.start == b)) continue;
    if (e.range.start < covered) {
      // Overlaps an edit already met: only the first of two overlapping edits counts, and an edit
      // it overlaps still covers its own text.
      covered = std::max(covered, e.range.end);
      continue;
    }
    // Both widths turn signed before the subtraction, so a widening edit gives a negative term:
    // two spaces inserted give 0 - 2 = -2.
    removed += static_cast<int64_t>(source::display_width(e.range.slice(text))) -
               static_cast<int64_t>(source::display_width(e.content_text()));
    covered = e.range.end;
  }
  return removed;
}

size_t width_less_removed(size_t width, int64_t removed) {
  if (removed >= 0) return static_cast<uint64_t>(removed) >= width ? 0 : width - static_cast<size_t>(removed);
  // Negated as unsigned because the lowest int64_t has no positive counterpart; here it becomes
  // 2^63.
  const uint64_t added = 0 - static_cast<uint64_t>(removed);
  return width > std::numeric_limits<size_t>::max() - added ? std::numeric_limits<size_t>::max()
                                                            : width + added;
}

size_t source_span_width_after_edits(std::string_view text, std::span<const Edit> edits, uint32_t start,
                                     uint32_t end) {
  return width_less_removed(source::display_width(text.substr(start, end - start)),
                            width_removed_by_edits(text, edits, start, end));
}

size_t span_width_after_edits(std::span<const Edit> rendered_edits, std::string_view text,
                              std::span<const Edit> source_edits, std::string_view rendered, uint32_t start,
                              uint32_t end) {
  // Equal bytes mean the edits' offsets still describe `rendered`, so the full list applies.
  const bool as_written = rendered == text.substr(start, end - start);
  return width_less_removed(
      source::display_width(rendered),
      width_removed_by_edits(text, as_written ? source_edits : rendered_edits, start, end));
}

bool is_one_line_collection(bool expands_literals, const source::SourceContext& ctx,
                            const syntax::Expr& expr) {
  if (!expands_literals) return false;
  if (source::holds_line_break(expr.range.slice(ctx.text()))) return false;
  return source::multi_item_collection_without_comments(ctx, expr);
}

bool edited_lines_fit(std::string_view text, uint32_t start, uint32_t end, std::span<const Edit> edits,
                      size_t budget) {
  const syntax::TextRange lines = source::lines_range(text, start, end);
  const SpanText edited = apply_edits_to_span(text, lines.start, lines.end, edits);
  std::string_view rest = edited.text();
  while (true) {
    const size_t brk = source::line_end(rest, 0);
    std::string_view line = rest.substr(0, brk);
    if (source::display_width(line) > budget) return false;
    // A text that ends in a break leaves an empty last line, which fits any budget.
    if (brk == rest.size()) return true;
    size_t next = brk + 1;
    if (rest[brk] == '\r' && next < rest.size() && rest[next] == '\n') ++next;
    rest = rest.substr(next);
  }
}

}  // namespace velin::primitives::edit
