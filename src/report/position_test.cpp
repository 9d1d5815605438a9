/*
 * Checks how byte offsets become rows and columns, with small texts whose offsets can be counted
 * by hand. The first tests compare single lookups with literal positions for multi-byte
 * characters, a byte-order mark and notebook cells. The last one takes those lookups as the
 * reference and runs a caching finder against them over every range of several texts.
 */
#include "report/position.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velin::report {
namespace {

// The index is built from `file.text`, not from `text`, whose content has been moved away by then.
source::SourceFile file_of(std::string text) {
  source::SourceFile file;
  file.name = "a.py";
  file.text = std::move(text);
  file.line_index = source::LineIndex::build(file.text);
  return file;
}

SpanPosition at(const source::SourceFile& file, uint32_t start, uint32_t end,
                const outcome::NotebookIndex* index = nullptr) {
  return line_column_of_offset(file, syntax::TextRange(start, end), index);
}

TEST(Position, RowsAndCharacterColumns) {
  // "é" is two bytes, "😀" four: each counts as one column.
  source::SourceFile file = file_of("x = 'é😀'\ny = 2\n");
  EXPECT_EQ(at(file, 0, 1), (SpanPosition{{1, 1}, {1, 2}, 0}));
  // Byte 11 has seven characters before it, five of one byte and then "é" and "😀", hence column 8.
  EXPECT_EQ(at(file, 11, 12), (SpanPosition{{1, 8}, {1, 9}, 0}));  // the closing quote
  EXPECT_EQ(at(file, 13, 14), (SpanPosition{{2, 1}, {2, 2}, 0}));
}

TEST(Position, ByteOrderMarkOnRowOneOnly) {
  source::SourceFile file = file_of("\xEF\xBB\xBFx = 1\ny = 2\n");
  EXPECT_EQ(at(file, 3, 4).start, (LineColumn{1, 1}));
  // Six characters end before or at the digit, the mark included; leaving out the mark gives
  // column 5.
  EXPECT_EQ(at(file, 7, 8).start, (LineColumn{1, 5}));
  EXPECT_EQ(at(file, 9, 10).start, (LineColumn{2, 1}));
}

TEST(Position, NotebookRowsAreCellRelative) {
  source::SourceFile file = file_of("a = 1\nb = 2\nc = 3\nd = 4\n");
  // Each entry is a first row and a cell number: rows 1-2 are cell 1, rows 3 and up cell 4. Cell
  // numbers may have gaps.
  outcome::NotebookIndex index = {{1, 1}, {3, 4}};
  EXPECT_EQ(at(file, 6, 7, &index), (SpanPosition{{2, 1}, {2, 2}, 1}));
  // From cell 1 into cell 4: the cell of the start, each row within its own cell.
  EXPECT_EQ(at(file, 6, 19, &index), (SpanPosition{{2, 1}, {2, 2}, 1}));
  EXPECT_EQ(at(file, 12, 13, &index), (SpanPosition{{1, 1}, {1, 2}, 4}));
  EXPECT_EQ(message_with_cell("m", 0), "m");
  EXPECT_EQ(message_with_cell("m", 4), "cell 4: m");
}

// A finder keeps the line it found last: whatever order ranges come in (forward, back, jumping
// about, past the end of the text), it gives what `line_column_of_offset` gives.
TEST(Position, FinderGivesWhatALookupGives) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<outcome::NotebookIndex> index;
  };
  const Case cases[] = {
      {"ascii", "a = 1\nbb = 22\n\nccc = 333\n", std::nullopt},
      {"no final break", "a = 1\nb = 2", std::nullopt},
      {"empty", "", std::nullopt},
      {"characters of several bytes", "x = 'é😀'\ny = 'ü'\nz\n", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBFx = 1\ny = 2\n", std::nullopt},
      {"crlf", "a = 1\r\nb = 2\r\n\r\n", std::nullopt},
      {"notebook", "a = 1\nb = 2\nc = 3\nd = 4\n", outcome::NotebookIndex{{1, 1}, {3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceFile file = file_of(c.text);
    const outcome::NotebookIndex* index = c.index ? &*c.index : nullptr;
    const auto size = static_cast<uint32_t>(c.text.size());
    std::vector<syntax::TextRange> ranges;
    // Starts and ends run two past the text's size, and `end` begins at `start`, so empty ranges
    // and offsets beyond the text are covered.
    for (uint32_t start = 0; start <= size + 2; ++start) {
      for (uint32_t end = start; end <= size + 2; ++end)
        ranges.emplace_back(start, end);
    }
    std::vector<syntax::TextRange> backward(ranges.rbegin(), ranges.rend());
    // 7919 is prime and larger than the number of ranges in any case here, so the steps reach each
    // range exactly once. The empty text has 6 ranges, and 7919 % 6 is 5, which gives the order 0,
    // 5, 4, 3, 2, 1.
    std::vector<syntax::TextRange> jumping;
    for (size_t i = 0; i < ranges.size(); ++i)
      jumping.push_back(ranges[(i * 7919) % ranges.size()]);
    for (const auto* order : {&ranges, &backward, &jumping}) {
      // A new finder for each order, so that each begins with no line remembered from the one
      // before.
      PositionFinder position_of(file);
      for (syntax::TextRange range : *order) {
        EXPECT_EQ(position_of(range, index), line_column_of_offset(file, range, index))
            << range.start << ".." << range.end;
      }
    }
  }
}

}  // namespace
}  // namespace velin::report
