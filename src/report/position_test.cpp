#include "report/position.h"

#include <gtest/gtest.h>

namespace velin::report {
namespace {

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
  EXPECT_EQ(at(file, 11, 12), (SpanPosition{{1, 8}, {1, 9}, 0}));  // the closing quote
  EXPECT_EQ(at(file, 13, 14), (SpanPosition{{2, 1}, {2, 2}, 0}));
}

TEST(Position, ByteOrderMarkOnRowOneOnly) {
  source::SourceFile file = file_of("\xEF\xBB\xBFx = 1\ny = 2\n");
  EXPECT_EQ(at(file, 3, 4).start, (LineColumn{1, 1}));
  EXPECT_EQ(at(file, 7, 8).start, (LineColumn{1, 5}));
  EXPECT_EQ(at(file, 9, 10).start, (LineColumn{2, 1}));
}

TEST(Position, NotebookRowsAreCellRelative) {
  source::SourceFile file = file_of("a = 1\nb = 2\nc = 3\nd = 4\n");
  outcome::NotebookIndex index = {{1, 1}, {3, 4}};
  EXPECT_EQ(at(file, 6, 7, &index), (SpanPosition{{2, 1}, {2, 2}, 1}));
  // From cell 1 into cell 4: the cell of the start, each row within its own cell.
  EXPECT_EQ(at(file, 6, 19, &index), (SpanPosition{{2, 1}, {2, 2}, 1}));
  EXPECT_EQ(at(file, 12, 13, &index), (SpanPosition{{1, 1}, {1, 2}, 4}));
  EXPECT_EQ(message_with_cell("m", 0), "m");
  EXPECT_EQ(message_with_cell("m", 4), "cell 4: m");
}

}  // namespace
}  // namespace velin::report
