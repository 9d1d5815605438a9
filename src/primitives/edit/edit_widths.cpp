#include "primitives/edit/edit_widths.h"

#include <algorithm>
#include <limits>

#include "source/display_width.h"
#include "source/lines.h"

namespace velin::primitives::edit {

int64_t width_removed_by_edits(std::string_view text, std::span<const Edit> edits, uint32_t a, uint32_t b) {
  auto it = std::partition_point(edits.begin(), edits.end(), [&](const Edit& e) { return e.range.start < a; });
  int64_t removed = 0;
  bool counted = false;
  uint32_t counted_end = 0;
  for (; it != edits.end() && it->range.start <= b; ++it) {
    const Edit& e = *it;
    if (e.range.end > b) continue;
    if (e.range.is_empty() && (e.range.start == a || e.range.start == b)) continue;
    if (counted && e.range.start < counted_end) continue;
    removed += static_cast<int64_t>(source::display_width(e.range.slice(text))) -
               static_cast<int64_t>(source::display_width(e.content_text()));
    counted = true;
    counted_end = e.range.end;
  }
  return removed;
}

size_t source_span_width_after_edits(std::string_view text, std::span<const Edit> edits, uint32_t start,
                                     uint32_t end) {
  const auto width = static_cast<int64_t>(source::display_width(text.substr(start, end - start)));
  const int64_t removed = width_removed_by_edits(text, edits, start, end);
  if (removed >= width) return 0;
  if (removed < 0 && width > std::numeric_limits<int64_t>::max() + removed) return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(width - removed);
}

bool edited_lines_fit(std::string_view text, uint32_t start, uint32_t end, std::span<const Edit> edits,
                      size_t budget) {
  const syntax::TextRange lines = source::lines_range(text, start, end);
  const SpanText edited = apply_edits_to_span(text, lines.start, lines.end, edits);
  std::string_view rest = edited.text();
  while (true) {
    size_t brk = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, brk);
    if (source::display_width(line) > budget) return false;
    if (brk == std::string_view::npos) return true;
    size_t next = brk + 1;
    if (rest[brk] == '\r' && next < rest.size() && rest[next] == '\n') ++next;
    rest = rest.substr(next);
  }
}

}  // namespace velin::primitives::edit
