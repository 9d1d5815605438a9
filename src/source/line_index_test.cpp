#include "source/line_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/cells.h"
#include "source/line_ending.h"
#include "source/text_limit.h"

namespace velin::source {
namespace {

using syntax::TextRange;
using syntax::Token;
using syntax::TokenKind;

TEST(LineIndex, LineStarts) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> starts;
    bool non_ascii;
  };
  const Case cases[] = {
      {"empty", "", {0}, false},
      {"no break", "x = 1", {0}, false},
      {"lf", "a\nb\n", {0, 2, 4}, false},
      {"crlf counted once", "a\r\nb\r\n", {0, 3, 6}, false},
      {"lone cr", "a\rb\r", {0, 2, 4}, false},
      {"mixed", "a\r\n\rb\nc", {0, 3, 4, 6}, false},
      {"cr then lf apart", "a\r\r\n", {0, 2, 4}, false},
      {"bom stays in line 1", "\xEF\xBB\xBFx\ny", {0, 5}, true},
      {"non-ascii", "s = '\xc3\xa9'\n", {0, 9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineIndex index = LineIndex::build(c.text);
    EXPECT_EQ(std::vector<uint32_t>(index.line_starts().begin(), index.line_starts().end()), c.starts);
    EXPECT_EQ(index.has_non_ascii(), c.non_ascii);
  }
}

// The block-at-a-time scan agrees with a byte-by-byte reading at every alignment, with breaks
// and "\r\n" pairs straddling sixteen-byte blocks, blocks with and without a "\r", and
// non-ASCII bytes in blocks without breaks.
TEST(LineIndex, BlockScanMatchesByteScan) {
  const std::string pieces[] = {"a", "\n", "\r", "\r\n", "\xc3\xa9", "xxxxxxx", "\t", "yyyyyyyyyyyyyyyyy"};
  uint32_t seed = 7;
  for (int round = 0; round < 800; ++round) {
    std::string text;
    for (int k = 0; k < 4 + round % 40; ++k) {
      seed = seed * 1103515245u + 12345u;
      // Breaks of one kind only in half the rounds, so that many blocks hold no "\r".
      size_t piece = (seed >> 16) % 8;
      if (round % 2 == 1 && (piece == 2 || piece == 3)) piece = 1;
      text += pieces[piece];
    }
    SCOPED_TRACE(text);
    std::vector<uint32_t> starts{0};
    bool high = false;
    for (size_t i = 0; i < text.size(); ++i) {
      high |= static_cast<unsigned char>(text[i]) >= 0x80;
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
        starts.push_back(static_cast<uint32_t>(i + 1));
      }
    }
    LineIndex index = LineIndex::build(text);
    EXPECT_EQ(std::vector<uint32_t>(index.line_starts().begin(), index.line_starts().end()), starts);
    EXPECT_EQ(index.has_non_ascii(), high);
  }
}

TEST(LineIndex, LineNumbers) {
  const std::string text = "\xEF\xBB\xBF" "a = 1\r\n"
                           "b = 2\n"
                           "\r"
                           "c";
  LineIndex index = LineIndex::build(text);
  struct Case {
    uint32_t offset;
    size_t line;
  };
  const Case cases[] = {{0, 1}, {3, 1}, {8, 1}, {9, 1}, {10, 2}, {15, 2}, {16, 3}, {17, 4}, {18, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(index.line_number(c.offset), c.line);
  }
  EXPECT_EQ(index.line_count(), 4u);
  EXPECT_EQ(index.line_start_offset(1), 0u);
  EXPECT_EQ(index.line_start_offset(4), 17u);
}

TEST(LineIndex, ColumnsInCharacters) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t offset;
    size_t column;
  };
  const Case cases[] = {
      {"ascii", "ab = 1\ncd = 2\n", 12, 6},
      {"line start", "ab = 1\ncd = 2\n", 7, 1},
      {"byte-order mark is not a column", "\xEF\xBB\xBFx = 1\n", 7, 5},
      {"right after the mark", "\xEF\xBB\xBFx = 1\n", 3, 1},
      {"mark only counts on line 1", "\xEF\xBB\xBFx\ny\xC3\xA9z\n", 8, 3},
      {"two-byte character", "\xC3\xA9 = 1\n", 5, 5},
      {"wide three-byte character counts one", "'\xE5\xAD\x97' + t\n", 8, 7},
      {"four-byte character", "'\xF0\x9F\x98\x80'\n", 5, 3},
      {"after a lone carriage return", "a\r\xC3\xA9" "b\n", 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LineIndex::build(c.text).column_number(c.text, c.offset), c.column);
  }
}

TEST(LineIndex, PositionsInEachEncoding) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t offset;
    LinePosition utf8, utf16, utf32;
  };
  const Case cases[] = {
      {"ascii", "ab = 1\ncd = 2\n", 12, {2, 6}, {2, 6}, {2, 6}},
      {"after a leading two-byte letter", "\xC3\xA9 = 1\n", 2, {1, 3}, {1, 2}, {1, 2}},
      {"after a four-byte character", "'\xF0\x9F\x98\x80' x\n", 5, {1, 6}, {1, 4}, {1, 3}},
      {"three-byte character", "\xE5\xAD\x97x\n", 4, {1, 5}, {1, 3}, {1, 3}},
      {"after CRLF", "a\xC3\xA9\r\nb\n", 6, {2, 2}, {2, 2}, {2, 2}},
      {"after a lone carriage return", "a\r\xC3\xA9" "b\n", 4, {2, 3}, {2, 2}, {2, 2}},
      {"end of a text ending in a newline", "x=\xC3\xA9\n", 5, {2, 1}, {2, 1}, {2, 1}},
      {"end of a text without a final newline", "x=\xC3\xA9", 4, {1, 5}, {1, 4}, {1, 4}},
      {"a byte-order mark is a character", "\xEF\xBB\xBFx\n", 4, {1, 5}, {1, 3}, {1, 3}},
      {"empty text", "", 0, {1, 1}, {1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineIndex index = LineIndex::build(c.text);
    EXPECT_EQ(index.position(c.text, c.offset, PositionEncoding::kUtf8), c.utf8);
    EXPECT_EQ(index.position(c.text, c.offset, PositionEncoding::kUtf16), c.utf16);
    EXPECT_EQ(index.position(c.text, c.offset, PositionEncoding::kUtf32), c.utf32);
  }
}

// Tokens for the line-ending tests: newline tokens at the given ranges, a string token where
// the text holds a literal.
Token tok(TokenKind kind, uint32_t start, uint32_t end) { return Token{TextRange(start, end), 0, kind}; }

// Applies `spans` (old ranges with their new text, sorted and disjoint) to `old`, returning the
// new text and the replaced spans in both texts.
std::pair<std::string, std::vector<LineIndex::ReplacedSpan>> apply_spans(
    const std::string& old, const std::vector<std::pair<TextRange, std::string>>& edits) {
  std::string text;
  std::vector<LineIndex::ReplacedSpan> spans;
  uint32_t cursor = 0;
  for (const auto& [range, content] : edits) {
    text.append(old, cursor, range.start - cursor);
    const auto start = static_cast<uint32_t>(text.size());
    text += content;
    spans.push_back({range.start, range.end, start, static_cast<uint32_t>(text.size())});
    cursor = range.end;
  }
  text.append(old, cursor);
  return {text, spans};
}

TEST(LineIndex, EditedEqualsRebuilt) {
  struct Case {
    const char* name;
    std::string old;
    std::vector<std::pair<TextRange, std::string>> edits;
  };
  const Case cases[] = {
      {"rename inside a line", "a = 1\nb = 2\n", {{TextRange(4, 5), "10"}}},
      {"insert a line break", "a = 1\nb = 2\n", {{TextRange(2, 2), "\n"}}},
      {"delete a line break", "a = 1\nb = 2\n", {{TextRange(5, 6), ""}}},
      {"split a CRLF", "a\r\nb", {{TextRange(2, 2), "x"}}},
      {"join a CR to an LF", "a\rx\nb", {{TextRange(2, 3), ""}}},
      {"LF after a CR", "a\rb", {{TextRange(2, 2), "\n"}}},
      {"CR before an LF", "a\nb", {{TextRange(1, 1), "\r"}}},
      {"at the start", "\nx\n", {{TextRange(0, 1), "y\r\n\r"}}},
      {"at the end", "x\ny", {{TextRange(3, 3), "\n"}}},
      {"touching spans",
       "a\nb\nc",
       {{TextRange(1, 2), "\n\n"}, {TextRange(2, 2), "\r"}, {TextRange(2, 3), ""}}},
      {"several spans",
       "l1\nl2\nl3\nl4\n",
       {{TextRange(0, 2), "x"}, {TextRange(6, 9), "\n\ny"}, {TextRange(12, 12), "z\n"}}},
      {"remove the only non-ASCII byte", "a\xc3\xa9\n", {{TextRange(1, 3), "e"}}},
      {"remove one of two non-ASCII runs", "\xc3\xa9\n\xc3\xa9", {{TextRange(0, 2), ""}}},
      {"insert non-ASCII", "a\n", {{TextRange(1, 1), "\xc3\xa9"}}},
      {"whole text", "a\nb", {{TextRange(0, 3), ""}}},
      {"no spans", "a\r\nb\rc", {}},
      // Spans longer than a word: line breaks and high bytes are searched past their first bytes.
      {"a long span of lines", "a\nb\n", {{TextRange(2, 2), "x = 1\ny = 2\nz = 3\nw = '\xc3\xa9'\n"}}},
      {"a long span with a CR among its lines", "a\nb\n", {{TextRange(2, 2), "x = 1\ny = 2\rz = 3\r\n"}}},
      {"a long removal of the only high byte", "a = 1\nb = 2\nc = '\xc3\xa9'\nd\n", {{TextRange(2, 20), ""}}},
      // Spans read sixteen bytes at a time from the byte before them: a CR closing a block, its
      // LF in the next block or just past the span, and a block of breaks alone.
      {"a CR ending a block, its LF in the next",
       "a\nb\n",
       {{TextRange(2, 2), std::string(14, 'x') + "\r\ny = 2\n"}}},
      {"a CR ending a block and the span, an LF after it",
       "a\n\n",
       {{TextRange(2, 2), std::string(14, 'x') + "\r"}}},
      {"a lone CR ending a block", "a\nb", {{TextRange(2, 2), std::string(14, 'x') + "\r"}}},
      {"a block of line breaks",
       "a\nb\n",
       {{TextRange(1, 3), std::string(40, '\n') + "\r\n\r" + std::string(20, '\n')}}},
      // A span's last bytes, fewer than sixteen, are read as one block from inside the text: from
      // the span on when the text goes on far enough, else the block ending with the span. The
      // bytes of the block outside the span count for nothing.
      {"a short span, a long text after it",
       "a\n" + std::string(20, 'b') + "\n\xc3\xa9\n",
       {{TextRange(2, 3), "x\ny"}}},
      {"a short span, line breaks and a high byte just past it",
       "a\n" + std::string(20, 'b'),
       {{TextRange(1, 2), "\n\n"}, {TextRange(3, 3), "\n\n\xc3\xa9\n"}}},
      {"a short span ending a long text",
       std::string(20, 'a') + "\n\xc3\xa9",
       {{TextRange(21, 23), "\ne\n"}}},
      {"a short span ending a long text, breaks and a high byte before it",
       std::string(18, 'a') + "\n\xc3\xa9\n",
       {{TextRange(22, 22), "x\ny"}}},
      {"a short span holding a CR, its LF just past it",
       std::string(5, 'a') + "\n" + std::string(20, 'b'),
       {{TextRange(5, 5), "x\r"}}},
      {"a CR just past a short span",
       std::string(30, 'a'),
       {{TextRange(4, 5), "\n"}, {TextRange(5, 5), "\r"}}},
      {"a long span with a short tail",
       std::string(40, 'a'),
       {{TextRange(3, 3), std::string(19, 'x') + "\n\n"}}},
      {"a long span with a short tail ending the text",
       std::string(40, 'a'),
       {{TextRange(38, 40), std::string(17, 'x') + "\n\xc3\xa9\n"}}},
      {"many spans over a long text",
       std::string(30, 'a') + "\n" + std::string(30, 'b') + "\r\n" + std::string(30, 'c') + "\n",
       {{TextRange(3, 5), "\n"},
        {TextRange(31, 31), std::string(17, 'y') + "\n"},
        {TextRange(62, 63), ""},
        {TextRange(70, 93), "z\r"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [text, spans] = apply_spans(c.old, c.edits);
    LineIndex edited = LineIndex::edited(LineIndex::build(c.old), c.old, text, spans);
    LineIndex rebuilt = LineIndex::build(text);
    EXPECT_EQ(std::vector<uint32_t>(edited.line_starts().begin(), edited.line_starts().end()),
              std::vector<uint32_t>(rebuilt.line_starts().begin(), rebuilt.line_starts().end()));
    EXPECT_EQ(edited.has_non_ascii(), rebuilt.has_non_ascii());
  }

  // Every one-span edit of short texts over the bytes that matter.
  const std::string olds[] = {"a\r\nb\r\n", "\r\r\n\n\xc3\xa9", "\n\ra\r"};
  const std::string contents[] = {"", "\n", "\r", "\r\n", "x", "\n\xc3\xa9\r"};
  for (const std::string& old : olds) {
    const LineIndex index = LineIndex::build(old);
    for (uint32_t start = 0; start <= old.size(); ++start) {
      for (uint32_t end = start; end <= old.size(); ++end) {
        for (const std::string& content : contents) {
          auto [text, spans] = apply_spans(old, {{TextRange(start, end), content}});
          EXPECT_TRUE(LineIndex::edited(index, old, text, spans) == LineIndex::build(text))
              << "edit [" << start << ", " << end << ") of " << testing::PrintToString(old);
        }
      }
    }
  }
}

TEST(LineEnding, Detection) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Token> tokens;
    LineEnding expected;
  };
  // '''\r\n'''\n  : a triple-quoted string holding "\r\n", then a newline token holding "\n".
  const std::string triple = "'''\r\n'''\nx = 1\n";
  const Case cases[] = {
      {"empty", "", {}, LineEnding::kLf},
      {"no break", "x = 1", {tok(TokenKind::kName, 0, 1), tok(TokenKind::kNewline, 5, 5)}, LineEnding::kLf},
      {"lf", "x\n", {tok(TokenKind::kName, 0, 1), tok(TokenKind::kNewline, 1, 2)}, LineEnding::kLf},
      {"crlf", "x\r\n", {tok(TokenKind::kName, 0, 1), tok(TokenKind::kNewline, 1, 3)}, LineEnding::kCrLf},
      {"only cr", "x\ry\r", {tok(TokenKind::kNewline, 1, 2), tok(TokenKind::kNewline, 3, 4)}, LineEnding::kCr},
      {"string crlf in lf file",
       triple,
       {tok(TokenKind::kString, 0, 8), tok(TokenKind::kNewline, 8, 9), tok(TokenKind::kNewline, 14, 15)},
       LineEnding::kLf},
      {"non-logical newline decides",
       "#c\r\nx\n",
       {tok(TokenKind::kComment, 0, 2), tok(TokenKind::kNonLogicalNewline, 2, 4), tok(TokenKind::kNewline, 5, 6)},
       LineEnding::kCrLf},
      {"first token wins in mixed file",
       "a\nb\r\n",
       {tok(TokenKind::kNewline, 1, 2), tok(TokenKind::kNewline, 3, 5)},
       LineEnding::kLf},
      {"no newline token holds a break: text decides", "'a\r\nb'", {tok(TokenKind::kString, 0, 7)}, LineEnding::kCrLf},
      {"text ending in lone cr", "x\r", {}, LineEnding::kCr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_line_ending(c.text, c.tokens), c.expected);
  }
  EXPECT_EQ(line_break_text(LineEnding::kCrLf), "\r\n");
}

TEST(CellBoundaries, CellHolding) {
  // Cells "a\n" "bb\n" "c\n".
  const std::vector<uint32_t> b = {0, 2, 5, 7};
  struct Case {
    uint32_t offset;
    std::optional<size_t> cell;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {6, 2}, {7, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(cell_holding(b, c.offset), c.cell);
  }
  EXPECT_EQ(cell_holding({}, 0), std::nullopt);
  check_cell_boundaries(b, 7);
  check_cell_boundaries({}, 7);
}

TEST(CellBoundaries, FullLinesRangeCutAtSeparator) {
  // Cell 0 is "x = 1\n" + separator "\n"; cell 1 is "y\n".
  const std::string text = "x = 1\n\ny\n";
  const std::vector<uint32_t> b = {0, 7, 9};
  struct Case {
    const char* name;
    uint32_t a, bb;
    TextRange expected;
  };
  const Case cases[] = {
      {"last line of cell keeps its own break", 0, 1, TextRange(0, 6)},
      {"at the separator", 6, 6, TextRange(6, 6)},
      {"second cell", 7, 8, TextRange(7, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cell_full_lines_range(text, b, c.a, c.bb), c.expected);
  }
  EXPECT_EQ(cell_full_lines_range(text, {}, 0, 1), TextRange(0, 6));
}

TEST(CellBoundariesDeathTest, Malformed) {
  EXPECT_DEATH(check_cell_boundaries(std::vector<uint32_t>{0, 0, 3}, 3), "synthetic separator newline");
  EXPECT_DEATH(check_cell_boundaries(std::vector<uint32_t>{0, 4, 3}, 3), "invariant: cell boundaries");
}

TEST(TextLimit, RefusesFourGiB) {
  EXPECT_TRUE(check_text_size(0).ok());
  EXPECT_TRUE(check_text_size(kMaxTextSize).ok());
  auto refused = check_text_size(kMaxTextSize + 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "source text is 4294967296 bytes; velin reads texts shorter than 4 GiB");
}

}  // namespace
}  // namespace velin::source
