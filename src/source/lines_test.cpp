#include "source/lines.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace velin::source {
namespace {

TEST(Lines, LineStartAndEnd) {
  const std::string text = "ab\r\ncd\ref\n\ngh";
  struct Case {
    uint32_t offset;
    uint32_t start, end, full_end;
  };
  const Case cases[] = {
      {0, 0, 2, 4},   {1, 0, 2, 4},   {2, 0, 2, 4},  {4, 4, 6, 7},    {6, 4, 6, 7},    {7, 7, 9, 10},
      {10, 10, 10, 11}, {11, 11, 13, 13}, {13, 11, 13, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(line_start(text, c.offset), c.start);
    EXPECT_EQ(line_end(text, c.offset), c.end);
    EXPECT_EQ(full_line_end(text, c.offset), c.full_end);
  }
  EXPECT_EQ(lines_range(text, 1, 8), TextRange(0, 9));
  EXPECT_EQ(full_lines_range(text, 1, 8), TextRange(0, 10));
}

TEST(Lines, ByteOrderMark) {
  const std::string text = "\xEF\xBB\xBF# c\nx";
  struct Case {
    uint32_t offset;
    uint32_t start;
  };
  // Offsets inside the mark map to themselves so that [line start, offset] is never reversed.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 3}, {7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(line_start(text, c.offset), c.start);
    EXPECT_LE(line_range(text, c.offset).start, line_range(text, c.offset).end);
  }
  EXPECT_TRUE(is_own_line_offset(text, 3));  // the mark is not a character before the comment
  EXPECT_EQ(full_line_range(text, 0), TextRange(0, 7));
  EXPECT_EQ(line_start(std::string("\xEF\xBB"), 2), 0u);  // a partial mark is no mark
}

// The scans run eight bytes at a time: every break position of a long line, with bytes that
// differ from a break only in their high bit ("\x8a", "\x8d") or by one ("\x0b", "\x0c").
TEST(Lines, BreakAtEveryPositionOfALongLine) {
  const std::string filler = "ab\x8a\x0b cd\x8d\x0c\xc3\xa9 ef\tgh ij kl";
  for (char brk : {'\n', '\r'}) {
    for (uint32_t at = 0; at < filler.size(); ++at) {
      std::string text = filler;
      text[at] = brk;
      for (uint32_t offset = 0; offset <= text.size(); ++offset) {
        SCOPED_TRACE(testing::Message() << "break " << int(brk) << " at " << at << ", offset " << offset);
        uint32_t start = offset <= at ? 0 : at + 1;
        uint32_t end = offset <= at ? at : static_cast<uint32_t>(text.size());
        EXPECT_EQ(line_start(text, offset), start);
        EXPECT_EQ(line_end(text, offset), end);
      }
    }
  }
  EXPECT_EQ(line_end(filler, 0), filler.size());
  EXPECT_EQ(line_start(filler, static_cast<uint32_t>(filler.size())), 0u);
}

TEST(Lines, TwoBreaksOfOneLongText) {
  // Both breaks may fall in one chunk of the search: the first after an offset, the last
  // before it, is the one that counts.
  const std::string filler = std::string(40, 'x') + "\xc3\xa9 yz";
  for (uint32_t first = 0; first < filler.size(); ++first) {
    for (uint32_t distance : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u}) {
      const uint32_t second = first + distance;
      if (second >= filler.size()) continue;
      std::string text = filler;
      text[first] = '\r';
      text[second] = '\n';
      for (uint32_t offset = 0; offset <= text.size(); ++offset) {
        const uint32_t start = offset <= first ? 0 : offset <= second ? first + 1 : second + 1;
        const uint32_t end = offset <= first ? first : offset <= second ? second : static_cast<uint32_t>(text.size());
        if (line_start(text, offset) != start || line_end(text, offset) != end) {
          ADD_FAILURE() << "breaks at " << first << " and " << second << ", offset " << offset;
        }
      }
    }
  }
}

// Exactly one break between two offsets, as a row followed on the next line has: "\r\n" is one
// break, and a "\r" whose "\n" lies past the end is none.
TEST(Lines, HoldsOneLineBreak) {
  struct Case {
    std::string_view text;
    uint32_t a, b;
    bool one;
  };
  const Case cases[] = {
      {"x\n    y", 1, 6, true}, {"x\r\ny", 1, 4, true},      {"x\ry", 1, 3, true},
      {"x\n\ny", 1, 4, false},  {"x\r\n\r\ny", 1, 6, false}, {"x\r\ry", 1, 4, false},
      {"x  y", 1, 3, false},    {"x\r\ny", 1, 2, false},     {"x\ny", 2, 2, false},
      {"x\ny", 3, 1, false},    {"x\n", 1, 2, true},         {"x \n # c\ny", 1, 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holds_one_line_break(c.text, c.a, c.b), c.one)
        << testing::PrintToString(c.text) << " " << c.a << " " << c.b;
  }
}

TEST(Lines, OwnLineOffset) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t offset;
    bool own_line;
  };
  const Case cases[] = {
      {"start of text", "# c", 0, true},
      {"indented", "if x:\n \t\f# c", 9, true},
      {"after code", "x = 1  # c", 7, false},
      {"after cr", "x\r  # c", 4, true},
      {"non-ascii before", "\xc2\xa0# c", 2, false},
      {"blank line under code", "x = 1\n  # c", 8, true},
      {"code on the line, blanks after it", "x = 1\ny   # c", 10, false},
      {"after crlf", "x\r\n\t# c", 4, true},
      {"after a byte-order mark", "\xef\xbb\xbf  # c", 5, true},
      {"right after a byte-order mark", "\xef\xbb\xbf# c", 3, true},
      {"code after a byte-order mark", "\xef\xbb\xbfx  # c", 6, false},
      {"second line of a marked text", "\xef\xbb\xbfx\n # c", 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_own_line_offset(c.text, c.offset), c.own_line);
  }
}

// The block scans of `holds_line_break` and the backward walk of `is_own_line_offset` against
// their plain definitions, on every slice of texts with breaks of each kind near block edges,
// bytes that differ from a break only in their high bit or by one, blanks of every kind and a
// byte-order mark.
TEST(Lines, ScansAgreeWithPlainDefinitions) {
  const auto plain_holds = [](std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
  };
  const auto plain_own_line = [](std::string_view text, uint32_t offset) {
    for (uint32_t i = line_start(text, offset); i < offset; ++i) {
      if (!is_line_whitespace(text[i])) return false;
    }
    return true;
  };
  const std::string long_line = "ab\x8a\x0b cd\x8d\x0c\xc3\xa9 ef\tgh ij kl mn op qr st uv wx";
  const std::vector<std::string> texts = {
      "",
      long_line,
      "x = 1\ny = 2\r\nz = 3\rw",
      "\xEF\xBB\xBF  \t# c\n  \f# d\r\n\r\n    e",
      "\xEF\xBB\xBF# c",
      "\xEF\xBB\xBFx  # c",
      "\xEF\xBB  # partial mark",
      "\n\r\r\n \t\f",
      std::string(33, ' ') + "\r" + std::string(16, '\t') + "\n" + std::string(17, 'q'),
      long_line + "\r" + long_line,
      long_line + long_line + "\n",
  };
  for (const std::string& text : texts) {
    const auto size = static_cast<uint32_t>(text.size());
    for (uint32_t a = 0; a <= size; ++a) {
      if (is_own_line_offset(text, a) != plain_own_line(text, a)) {
        ADD_FAILURE() << "own line " << testing::PrintToString(text) << " at " << a;
      }
      for (uint32_t b = a; b <= size; ++b) {
        const std::string_view slice = std::string_view(text).substr(a, b - a);
        if (holds_line_break(slice) != plain_holds(slice) ||
            holds_line_break(text, a, b) != plain_holds(slice)) {
          ADD_FAILURE() << "holds " << testing::PrintToString(text) << " [" << a << ", " << b << ")";
        }
      }
    }
  }
  // A break at every position of texts of every length up to several blocks.
  for (size_t length = 1; length <= 80; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (char brk : {'\n', '\r'}) {
        std::string text(length, 'x');
        text[at] = brk;
        EXPECT_TRUE(holds_line_break(text)) << length << " " << at;
        text[at] = static_cast<char>(brk | 0x80);
        EXPECT_FALSE(holds_line_break(text)) << length << " " << at;
      }
    }
  }
}

TEST(Lines, CommentQueries) {
  const std::vector<TextRange> comments = {TextRange(2, 5), TextRange(10, 14), TextRange(20, 22)};
  struct Case {
    const char* name;
    uint32_t a, b;
    size_t first, count;
  };
  const Case cases[] = {
      {"all", 0, 30, 0, 3}, {"exact bounds", 10, 14, 1, 1}, {"partial ends excluded", 3, 21, 1, 1},
      {"none", 15, 19, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = comments_in(comments, c.a, c.b);
    EXPECT_EQ(got.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(got.data(), comments.data() + c.first);
    }
  }

  struct OverlapCase {
    const char* name;
    uint32_t start, end;
    bool expected;
  };
  const OverlapCase overlaps[] = {
      {"ends where a comment starts", 0, 2, true},
      {"starts where a comment ends", 5, 8, true},
      {"between", 6, 9, false},
      {"inside", 11, 12, true},
      {"after all", 23, 30, false},
      {"empty span inside", 12, 12, true},
  };
  for (const OverlapCase& c : overlaps) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(any_range_overlaps(comments, c.start, c.end), c.expected);
  }
  EXPECT_FALSE(any_range_overlaps({}, 0, 10));
}

}  // namespace
}  // namespace velin::source
