#include "report/position.h"

#include <algorithm>
#include <cstring>
#include <span>

#include <fmt/format.h>

namespace velin::report {
namespace {

// The characters of `text[from, to)`: the bytes that do not continue a UTF-8 sequence, counted
// eight at a time.
uint64_t characters_between(std::string_view text, size_t from, size_t to) {
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  uint64_t count = to - from;
  size_t at = from;
  for (; at + 8 <= to; at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // A continuation byte has its high bit set and the next bit clear. The marks, one bit per
    // byte moved to the byte's lowest bit, are summed by a multiplication into the top byte
    // (no population-count instruction is assumed).
    uint64_t marks = (word & ~(word << 1) & kHighs) >> 7;
    count -= (marks * 0x0101010101010101ull) >> 56;
  }
  for (; at < to; ++at) count -= (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  return count;
}

// The position of `offset` on row `row`, which starts at `line_start`.
LineColumn position_on_line(const source::SourceFile& source, uint32_t offset, uint64_t row,
                            uint32_t line_start) {
  size_t end = std::min<size_t>(offset, source.text.size());
  // In ASCII text every byte is a character.
  uint64_t column =
      1 + (line_start >= end                   ? 0
           : source.line_index.has_non_ascii() ? characters_between(source.text, line_start, end)
                                               : end - line_start);
  if (row == 1 && source.text.size() > 2 && source.text.starts_with("\xEF\xBB\xBF") && column > 1) --column;
  return LineColumn{row, column};
}

LineColumn position_on_row(const source::SourceFile& source, uint32_t offset, uint64_t row) {
  return position_on_line(source, offset, row, source.line_index.line_start_offset(row));
}

LineColumn absolute_position(const source::SourceFile& source, uint32_t offset) {
  return position_on_row(source, offset, source.line_index.line_number(offset));
}

uint64_t row_in_cell(uint64_t row, const outcome::NotebookIndex& index) {
  const outcome::CellStart* start = cell_of(row, index);
  return start == nullptr ? 1 : row - start->first_row + 1;
}

}  // namespace

const outcome::CellStart* cell_of(uint64_t row, const outcome::NotebookIndex& index) {
  auto after = std::upper_bound(index.begin(), index.end(), row,
                                [](uint64_t r, const outcome::CellStart& s) { return r < s.first_row; });
  return after == index.begin() ? nullptr : &*(after - 1);
}

SpanPosition line_column_of_offset(const source::SourceFile& source, syntax::TextRange range,
                                   const outcome::NotebookIndex* index) {
  SpanPosition position{absolute_position(source, range.start), absolute_position(source, range.end), 0};
  if (index != nullptr) {
    if (const outcome::CellStart* start = cell_of(position.start.row, *index)) position.cell = start->cell;
    position.start.row = row_in_cell(position.start.row, *index);
    position.end.row = row_in_cell(position.end.row, *index);
  }
  return position;
}

PositionFinder::PositionFinder(const source::SourceFile& source) : source_(source) {}

LineColumn PositionFinder::absolute(uint32_t offset) {
  if (offset < last_start_ || offset >= last_end_) {
    std::span<const uint32_t> starts = source_.line_index.line_starts();
    // The line's number is the count of line starts at or before `offset`: the line after the
    // last one found when `offset` lies before the start after that, else found by search.
    size_t row = last_row_ + 1;
    if (offset < last_end_ || row > starts.size() || (row < starts.size() && offset >= starts[row])) {
      row = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
    }
    last_row_ = row;
    last_start_ = starts[row - 1];
    last_end_ = row < starts.size() ? starts[row] : UINT32_MAX;
  }
  return position_on_line(source_, offset, last_row_, last_start_);
}

SpanPosition PositionFinder::operator()(syntax::TextRange range, const outcome::NotebookIndex* index) {
  SpanPosition position{absolute(range.start), absolute(range.end), 0};
  if (index != nullptr) {
    if (const outcome::CellStart* start = cell_of(position.start.row, *index)) position.cell = start->cell;
    position.start.row = row_in_cell(position.start.row, *index);
    position.end.row = row_in_cell(position.end.row, *index);
  }
  return position;
}

LineColumn line_column_on_row(const source::SourceFile& source, uint32_t offset, uint64_t row,
                              const outcome::NotebookIndex* index) {
  LineColumn at = position_on_row(source, offset, row);
  if (index != nullptr) at.row = row_in_cell(at.row, *index);
  return at;
}

std::string message_with_cell(std::string_view message, uint64_t cell) {
  if (cell == 0) return std::string(message);
  return fmt::format("cell {}: {}", cell, message);
}

}  // namespace velin::report
