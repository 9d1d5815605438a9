#include "source/blank_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velin::source {
namespace {

using syntax::TextRange;

std::vector<TextRange> comments_of(const std::string& text) {
  std::vector<TextRange> out;
  for (size_t i = text.find('#'); i != std::string::npos; i = text.find('#', i)) {
    size_t e = std::min(text.find_first_of("\r\n", i), text.size());
    out.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(e));
    i = e;
  }
  return out;
}

uint32_t at(const std::string& text, std::string_view needle) { return static_cast<uint32_t>(text.find(needle)); }

struct Fixture {
  std::string text;
  std::vector<TextRange> comments;
  std::vector<uint32_t> cells;
  SourceView view() const { return SourceView{text, {}, comments, cells}; }
};

Fixture fixture(std::string text, std::vector<uint32_t> cells = {}) {
  Fixture f{std::move(text), {}, std::move(cells)};
  f.comments = comments_of(f.text);
  return f;
}

TEST(BlankLines, Leading) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view target;
    std::optional<std::pair<std::string_view, std::string_view>> expected;  // start text, end at target
    std::vector<uint32_t> cells;
  };
  const std::string two = "x = 1\n\n\ny = 2\n";
  const Case cases[] = {
      {"two blank lines", two, "y = 2", std::pair{std::string_view("\n\ny"), std::string_view("y = 2")}, {}},
      {"no blank line: empty range", "x = 1\ny = 2\n", "y = 2", std::pair{std::string_view("y"), std::string_view("y")}, {}},
      {"first statement", "\n\ny = 2\n", "y = 2", std::nullopt, {}},
      {"after a byte-order mark", "\xEF\xBB\xBF\ny = 2\n", "y = 2", std::nullopt, {}},
      {"backslash continuation above", "x = \\\n1\n", "1\n", std::nullopt, {}},
      {"crlf blank lines", "x = 1\r\n\r\ny = 2\r\n", "y = 2", std::pair{std::string_view("\r\ny"), std::string_view("y = 2")}, {}},
      {"blank lines whitespace only", "x = 1\n  \t\ny = 2\n", "y = 2", std::pair{std::string_view("  \t\n"), std::string_view("y = 2")}, {}},
      // Cell 0 is "x = 1\n" + separator; cell 1 starts at 7.
      {"first statement of a cell", "x = 1\n\n\ny = 2\n\n", "y = 2", std::nullopt, {0, 7, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = fixture(c.text, c.cells);
    auto got = leading_blank_lines(f.view(), at(f.text, c.target));
    if (!c.expected) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    std::string_view start_at = c.expected->first;
    uint32_t start = at(f.text, start_at);
    EXPECT_EQ(*got, TextRange(start, at(f.text, c.expected->second)));
  }
}

TEST(BlankLines, Trailing) {
  const std::string text = "x = 1\n\n\ny = 2\n\n";
  Fixture f = fixture(text);
  EXPECT_EQ(trailing_blank_lines(f.view(), 0, 6), TextRange(6, 8));
  EXPECT_EQ(trailing_blank_lines(f.view(), 0, at(text, "y")), TextRange(at(text, "y"), at(text, "y")));
  EXPECT_EQ(trailing_blank_lines(f.view(), 0, at(text, "y = 2\n") + 6), std::nullopt);
  // Within a cell: the next cell's code does not count.
  Fixture cells = fixture("x = 1\n\n\ny = 2\n", {0, 8, 15});
  EXPECT_EQ(trailing_blank_lines(cells.view(), 0, 6), std::nullopt);
  EXPECT_EQ(trailing_blank_lines(cells.view(), 8, 8), TextRange(8, 8));
}

TEST(BlankLines, TrailingZeroCellEndIsFatal) {
  Fixture f = fixture("", {0, 0});
  EXPECT_DEATH(trailing_blank_lines(f.view(), 0, 0), "cell ranges should include the synthetic separator newline");
}

TEST(BlankLines, RunStart) {
  Fixture f = fixture("x = 1\n \n\ny\n");
  EXPECT_EQ(blank_run_start(f.view(), at(f.text, "y")), 5u);
  EXPECT_EQ(blank_run_start(f.view(), 0), 0u);
  Fixture cells = fixture("x\n\n\ny\n\n", {0, 3, 7});
  EXPECT_EQ(blank_run_start(cells.view(), at(cells.text, "y")), 3u);
}

TEST(BlankLines, CountLineBreaks) {
  EXPECT_EQ(count_line_breaks("\n\n", TextRange(0, 2)), 2u);
  EXPECT_EQ(count_line_breaks("\r\n\r\nx", TextRange(0, 4)), 2u);
  EXPECT_EQ(count_line_breaks("\r\r", TextRange(0, 2)), 2u);
  EXPECT_EQ(count_line_breaks("abc", TextRange(0, 3)), 0u);
  EXPECT_EQ(count_line_breaks("", TextRange(0, 0)), 0u);
}

}  // namespace
}  // namespace velin::source
