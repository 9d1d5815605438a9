#include "source/display_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/line_queries.h"

namespace velin::source {
namespace {

std::vector<TextRange> comments_of(const std::string& text) {
  std::vector<TextRange> out;
  for (size_t i = text.find('#'); i != std::string::npos; i = text.find('#', i)) {
    size_t e = std::min(text.find_first_of("\r\n", i), text.size());
    out.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(e));
    i = e;
  }
  return out;
}

TEST(DisplayWidth, Table) {
  struct Case {
    const char* name;
    std::string input;
    size_t expected;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii", "x = 1", 5},
      {"tab counts one", "\tx", 2},
      {"ascii controls count one", std::string("\x01\x7f", 2), 2},
      {"latin accented", "caf\xC3\xA9", 4},
      {"combining acute", "e\xCC\x81", 1},
      {"cjk wide", "\xE4\xB8\xAD\xE6\x96\x87", 4},
      {"fullwidth A", "\xEF\xBC\xA1", 2},
      {"emoji wide", "\xF0\x9F\x98\x80", 2},
      {"zero width space", "a\xE2\x80\x8B" "b", 2},
      {"hangul syllable", "\xEA\xB0\x80", 2},
      {"byte-order mark is zero width", "\xEF\xBB\xBFx", 1},
      {"invalid byte counts one", "a\xFF" "b", 3},
      {"long ascii line", "total = first_value + second_value", 34},
      {"wide after eight ascii", "abcdefgh\xE4\xB8\xAD", 10},
      {"combining at a chunk edge", "abcdefg" "e\xCC\x81" "abcdefghij", 18},
      {"ascii after a wide character", "\xE4\xB8\xAD" "abcdefghijklmnop", 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_width(c.input), c.expected);
  }
}

// The ASCII test reads whole chunks, the last one overlapping the one before it: a wide
// character at any position of a text of any short length must still be seen.
TEST(DisplayWidth, WideCharacterAtEveryPosition) {
  const std::string wide = "\xE4\xB8\xAD";  // two columns, three bytes
  for (size_t ascii = 0; ascii <= 20; ++ascii) {
    for (size_t at = 0; at <= ascii; ++at) {
      std::string text(ascii, 'a');
      text.insert(at, wide);
      SCOPED_TRACE(text);
      EXPECT_EQ(display_width(text), ascii + 2);
    }
    EXPECT_EQ(display_width(std::string(ascii, 'a')), ascii);
  }
}

TEST(CodeWidthBeforeComment, Table) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t offset;
    uint32_t bound;
    size_t expected;
  };
  const Case cases[] = {
      {"code, two blanks, trailing comment", "x = 1  # c\n", 0, 11, 5},
      {"no comment: to the bound", "x = 1\n", 0, 5, 5},
      {"bound before the comment", "abcdef  # c\n", 0, 3, 3},
      {"offset after the comment start", "x  # c\n", 5, 6, 1},
      {"wide characters", "s = '\xE4\xB8\xAD'  # c\n", 0, 20, 8},
      {"own-line comment is not trailing", "# own\nx = 1\n", 6, 11, 5},
      {"crlf line", "ab  # c\r\n", 0, 9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto comments = comments_of(c.text);
    EXPECT_EQ(code_width_before_comment(c.text, comments, c.offset, c.bound), c.expected);
  }
}

TEST(CodeWidthBeforeComment, StopBeforeOffsetIsFatal) {
  const std::string text = "abc\n";
  EXPECT_DEATH(code_width_before_comment(text, {}, 3, 1), "invariant: the width stop lies at or after the offset");
}

}  // namespace
}  // namespace velin::source
