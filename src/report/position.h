// Where a byte range lies for the user: 1-based rows and character columns, and for a notebook
// the cell of its start with rows counted within each cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "outcome/outcome.h"
#include "source/source_context.h"
#include "syntax/text_range.h"

namespace velin::report {

struct LineColumn {
  uint64_t row = 1;
  uint64_t column = 1;
  bool operator==(const LineColumn&) const = default;
};

struct SpanPosition {
  LineColumn start;
  LineColumn end;
  uint64_t cell = 0;  // the cell of the start; 0 outside notebooks
  bool operator==(const SpanPosition&) const = default;
};

/// The entry of `index` that row `row` belongs to: the last one starting at or before it; null
/// before every entry. A binary search.
const outcome::CellStart* cell_of(uint64_t row, const outcome::NotebookIndex& index);

/// The position of `range` in `source`: columns count characters (a multi-byte character once)
/// and, on row 1, leave out a leading byte-order mark; with `index` rows are cell-relative.
SpanPosition line_column_of_offset(const source::SourceFile& source, syntax::TextRange range,
                                   const outcome::NotebookIndex* index);

/// The position of `offset` on row `row`, the line index's (absolute) line of it, which the
/// caller has found already: what `line_column_of_offset` gives for a range starting there.
LineColumn line_column_on_row(const source::SourceFile& source, uint32_t offset, uint64_t row,
                              const outcome::NotebookIndex* index);

/// `line_column_of_offset` for the ranges of one file looked up one after another. The line
/// found last is checked first, then the one after it, before the line starts are searched,
/// since a file's findings come mostly in source order and a range mostly ends on the line it
/// starts on; gives what `line_column_of_offset` gives. `source` outlives it.
class PositionFinder {
 public:
  explicit PositionFinder(const source::SourceFile& source);
  SpanPosition operator()(syntax::TextRange range, const outcome::NotebookIndex* index);

 private:
  LineColumn absolute(uint32_t offset);

  const source::SourceFile& source_;
  // The line found last, [start, end) its offsets with its break; none at first.
  size_t last_row_ = 0;
  uint32_t last_start_ = 1;
  uint32_t last_end_ = 0;
};

/// `message` prefixed with "cell {cell}: " for a finding in a notebook cell; as it is otherwise.
std::string message_with_cell(std::string_view message, uint64_t cell);

}  // namespace velin::report
