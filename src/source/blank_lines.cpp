#include "source/blank_lines.h"

#include <algorithm>

#include "source/line_queries.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/narrow.h"

namespace velin::source {

namespace {

constexpr bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The index i of the cell [b(i), b(i+1)) that holds `offset`, the last cell for the text's end.
std::optional<size_t> cell_index(std::span<const uint32_t> cells, uint32_t offset) {
  if (cells.size() < 2) return std::nullopt;
  auto after = std::upper_bound(cells.begin(), cells.end(), offset);
  if (after == cells.begin()) return std::nullopt;
  auto i = static_cast<size_t>(after - cells.begin()) - 1;
  return std::min(i, cells.size() - 2);
}

}  // namespace

uint32_t cell_start_of(std::span<const uint32_t> cells, uint32_t offset) {
  std::optional<size_t> i = cell_index(cells, offset);
  return i ? cells[*i] : 0;
}

uint32_t cell_content_end_of(std::span<const uint32_t> cells, uint32_t offset, uint32_t text_size) {
  std::optional<size_t> i = cell_index(cells, offset);
  if (!i) return text_size;
  VELIN_CHECK(cells[*i + 1] != 0, "cell ranges should include the synthetic separator newline");
  return cells[*i + 1] - 1;
}

uint32_t blank_run_start(const SourceView& source, uint32_t offset) {
  VELIN_CHECK(offset <= source.text.size(), "invariant: offset lies inside the text");
  const uint32_t floor = cell_start_of(source.cells, offset);
  uint32_t p = offset;
  while (p > floor && is_blank_char(source.text[p - 1])) --p;
  return p;
}

std::optional<syntax::TextRange> leading_blank_lines(const SourceView& source, uint32_t offset) {
  const std::string_view text = source.text;
  const uint32_t p = blank_run_start(source, offset);
  if (p == 0 || (p == 3 && starts_with_bom(text)) || p == cell_start_of(source.cells, offset))
    return std::nullopt;
  const uint32_t first_blank = full_line_end(text, p);
  if (follows_backslash_continuation(text, source.comments, first_blank)) return std::nullopt;
  VELIN_CHECK(first_blank <= offset, "invariant: blank-line scans start at a line start");
  return syntax::TextRange(first_blank, offset);
}

std::optional<syntax::TextRange> trailing_blank_lines(const SourceView& source, uint32_t anchor,
                                                      uint32_t offset) {
  const std::string_view text = source.text;
  const uint32_t limit = cell_content_end_of(source.cells, anchor, to_u32(text.size()));
  uint32_t i = offset;
  while (i < limit && is_blank_char(text[i])) ++i;
  if (i >= limit) return std::nullopt;
  return syntax::TextRange(offset, std::max(offset, line_start(text, i)));
}

size_t count_line_breaks(std::string_view text, syntax::TextRange range) {
  size_t count = 0;
  uint32_t i = range.start;
  while (i < range.end) {
    uint32_t e = line_end(text, i);
    if (e >= range.end) break;
    ++count;
    i = full_line_end(text, e);
  }
  return count;
}

}  // namespace velin::source
