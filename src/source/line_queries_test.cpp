/*
 * Checks the line queries and the token queries on fixtures small enough to count offsets by hand.
 * Most tests loop over a table of cases under a trace that identifies the failing one. For the
 * line queries, helpers derive comment ranges and offsets from the fixture text, while the token
 * tests spell out their tokens with explicit offsets. One test instead compares the delimiter
 * query with a plain reference version over every range of several texts.
 */
#include "source/line_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/token_queries.h"

namespace velin::source {
namespace {

using syntax::TokenKind;

// The ranges of the comments of a fixture without string literals.
std::vector<TextRange> comments_of(const std::string& text) {
  std::vector<TextRange> out;
  // The search resumes at the end of the comment just found, so a second '#' inside it does not
  // open another range.
  for (size_t i = text.find('#'); i != std::string::npos; i = text.find('#', i)) {
    // With no break left the search gives npos, and the minimum turns that into the end of the
    // text.
    size_t e = std::min(text.find_first_of("\r\n", i), text.size());
    out.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(e));
    i = e;
  }
  return out;
}

// Gives the first occurrence, so a needle must not appear earlier in the fixture than the place
// meant. A missing needle would turn into 0xFFFFFFFF rather than fail here.
uint32_t at(const std::string& text, std::string_view needle) { return static_cast<uint32_t>(text.find(needle)); }

TEST(LineQueries, LineStartWithComments) {
  const std::string text =
      "x = 1\n"
      "# one\n"
      "# two\n"
      "y = 2  # trailing\n"
      "# three\n"
      "\n"
      "z = 3\n"
      "# four\n"
      "w = 4\n";
  const auto comments = comments_of(text);
  struct Case {
    const char* name;
    std::string_view target;
    std::string_view bound;
    std::string_view expected;  // the text at the expected offset
  };
  // In the first case the climb from "y = 2" passes "# two" and "# one" and ends at offset 6,
  // since no comment is left above. Moving the bound to "# two" takes "# one" out of the search.
  // In the last case the line start already lies before the bound and comes back unchanged.
  const Case cases[] = {
      {"crosses a comment block", "y = 2", "x = 1", "# one"},
      {"bound between two comment lines", "y = 2", "# two", "# two"},
      {"blank line stops", "z = 3", "x = 1", "z = 3"},
      {"trailing comment stops", "# three", "x = 1", "# three"},
      {"one comment", "w = 4", "x = 1", "# four"},
      {"bound after the line start", "x = 1", "y = 2", "x = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_start_with_comments(text, comments, at(text, c.target), at(text, c.bound)), at(text, c.expected));
  }
}

TEST(LineQueries, IndentAndFollowingLine) {
  // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
  // 'a' is one. The mark fills bytes 0 to 2, so "a" sits at offset 3.
  const std::string text = "\xEF\xBB\xBF" "a\n  \tb\n\fc";
  EXPECT_EQ(line_indent_chars(text, 3), 0u);  // the mark is not indentation
  EXPECT_EQ(line_indent_chars(text, at(text, "b")), 3u);
  EXPECT_EQ(line_indent_chars(text, at(text, "c")), 1u);
  LineIndex index = LineIndex::build(text);
  EXPECT_TRUE(on_following_line(index, 3, at(text, "b")));
  EXPECT_FALSE(on_following_line(index, 3, at(text, "c")));
  // An offset on the same line does not count as following: the line numbers must differ by
  // exactly one.
  EXPECT_FALSE(on_following_line(index, at(text, "b"), at(text, "b")));
}

TEST(LineQueries, FollowsBackslashContinuation) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;  // for the last line
  };
  // The blank case fails because the byte right before the break is then a space. In "break at
  // offset one" the last line starts at 2 and its break is at 1, the lowest position that still
  // has a byte before it for the backslash.
  const Case cases[] = {
      {"backslash lf", "x = 1 + \\\n2", true},
      {"backslash crlf", "x = 1 + \\\r\n2", true},
      {"backslash cr", "x = 1 + \\\r2", true},
      {"backslash in a comment", "x = 1  # a \\\n2", false},
      {"blank after backslash", "x = 1 + \\ \n2", false},
      {"first line", "x = 1 \\", false},
      {"bom first line", "\xEF\xBB\xBFx", false},
      {"no backslash", "x = 1\n2", false},
      {"break at offset one", "\\\n2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last byte stands for the last line, which works because no text here is empty or ends in
    // a break.
    auto last = static_cast<uint32_t>(c.text.size() - 1);
    EXPECT_EQ(follows_backslash_continuation(c.text, comments_of(c.text), last), c.expected);
  }
}

TEST(LineQueries, MultilineBeyondDelimiters) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  // Both outer lines must trim to one byte for the result to be false. "(a," leaves three bytes on
  // the opening line and "b)" two on the closing one. In the last case U+3000 after the opening
  // delimiter and U+00A0 before the closing one are trimmed, so each line is down to its
  // delimiter.
  const Case cases[] = {
      {"exploded pair", "(\n    a,\n)", false},
      {"element on the opening line", "(a,\n b)", true},
      {"pair split by lf", "(\n)", true},
      {"pair split by crlf", "(\r\n)", false},
      {"one line", "(a, b)", false},
      {"content on the closing line", "(\n    a,\n    b)", true},
      {"unicode blanks trimmed", "(\xe3\x80\x80\n  a,\n\xc2\xa0)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(multiline_beyond_delimiters(c.text, TextRange(0, static_cast<uint32_t>(c.text.size()))), c.expected);
  }
}

// The block scans for the first and last break against the plain set searches, on every range
// of texts with each kind of break, blank lines, a byte-order mark and breaks past the sixteen
// bytes of a block.
TEST(LineQueries, MultilineBeyondDelimitersAgreesWithSetSearches) {
  // The trims are shared with the function under test, so what this compares is the search for the
  // breaks and the decisions drawn from it.
  const auto plain = [](std::string_view text, TextRange range) {
    std::string_view s = range.slice(text);
    size_t first = s.find_first_of("\r\n");
    if (first == std::string_view::npos) return false;
    if (trim_unicode_whitespace_end(trim_unicode_whitespace_start(s.substr(0, first))).size() != 1)
      return true;
    size_t last = s.find_last_of("\r\n");
    if (last == first) return true;
    return trim_unicode_whitespace_start(s.substr(last + 1)).size() != 1;
  };
  // The last text has its first break at offset 21 and its last at 64, with runs of 20, 40 and 17
  // equal bytes around them, so both scans must go beyond one block of sixteen.
  const std::string texts[] = {
      "(\n    a,\n)",
      "(\r\n    a,\r\n)\r",
      "[\r\r  x\n\n]\r\n",
      "\xEF\xBB\xBF(\n\xe3\x80\x80"
      "a,\n\xc2\xa0)",
      "{" + std::string(20, ' ') + "\n" + std::string(40, 'k') + ",\r\n" + std::string(17, ' ') + "}",
  };
  for (const std::string& text : texts) {
    const auto size = static_cast<uint32_t>(text.size());
    for (uint32_t a = 0; a <= size; ++a) {
      // Starting b at a includes the empty ranges. Ranges may also begin or end between '\r' and
      // '\n' or inside a multi-byte character, so the trims meet cut-off UTF-8 too.
      for (uint32_t b = a; b <= size; ++b) {
        if (multiline_beyond_delimiters(text, TextRange(a, b)) != plain(text, TextRange(a, b))) {
          // Reports the exact range and lets the loops go on, so one run shows every mismatch.
          ADD_FAILURE() << testing::PrintToString(text) << " [" << a << ", " << b << ")";
        }
      }
    }
  }
}

TEST(LineQueries, CommaFollowsOnLine) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;  // after the element "b"
  };
  // In the second case the rest of the line trims to "# c", and the comma below is out of reach.
  // In "a, b" the offset equals the text size and the rest is empty.
  const Case cases[] = {
      {"two blanks then comma", "f(a, b  ,\n)", true},
      {"comment first, comma on the next line", "f(a, b  # c\n, d)", false},
      {"closing bracket first", "f(a, b)", false},
      {"end of text", "a, b", false},
      {"unicode blank", "f(a, b\xc2\xa0,)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Adding 1 moves from "b" to the offset just past it, where the element ends.
    EXPECT_EQ(comma_follows_on_line(c.text, at(c.text, "b") + 1), c.expected);
  }
}

TEST(LineQueries, TrimUnicodeWhitespace) {
  struct Case {
    std::string text;
    std::string start_trimmed;
    std::string end_trimmed;
  };
  // ASCII whitespace, non-ASCII whitespace (U+00A0, U+3000, U+2028) interleaved with it, ASCII
  // controls that are not whitespace (U+001C, U+001F) and an invalid byte, which stop a trim.
  const Case cases[] = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"  x  ", "x  ", "  x"},
      {"\t\xC2\xA0 x \xE3\x80\x80\t", "x \xE3\x80\x80\t", "\t\xC2\xA0 x"},
      {"\xE2\x80\xA8\tx", "x", "\xE2\x80\xA8\tx"},
      {"\x1Cx\x1F", "\x1Cx\x1F", "\x1Cx\x1F"},
      {" \x80 x \x80 ", "\x80 x \x80 ", " \x80 x \x80"},
      {"# c\xC2\xA0", "# c\xC2\xA0", "# c"},
  };
  // For " \x80 x \x80 " each trim removes just the outer blank: the lone \x80 decodes to a
  // negative value and stops it, which also keeps the blanks further in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_unicode_whitespace_start(c.text), c.start_trimmed);
    EXPECT_EQ(trim_unicode_whitespace_end(c.text), c.end_trimmed);
  }
}

TEST(LineQueries, CommentMarkerGap) {
  struct Case {
    const char* name;
    std::string comment;
    bool flag;
    std::optional<CommentMarkerGap> expected;
  };
  // Expected gaps are half-open: "#   word" has its blanks at 1 to 3, hence [1, 4). "#word" gives
  // an empty gap at 1 that still has text after it, while "#  " gives [1, 3) with none.
  const Case cases[] = {
      {"shebang", "#!/usr/bin/env python", false, std::nullopt},
      {"colon", "#: doc", false, std::nullopt},
      {"marks only", "##", false, CommentMarkerGap{TextRange(2, 2), false}},
      {"three spaces and a word", "#   word", false, CommentMarkerGap{TextRange(1, 4), true}},
      {"no space", "#word", false, CommentMarkerGap{TextRange(1, 1), true}},
      {"spaced, flag set", "# word", true, std::nullopt},
      {"spaced, flag unset", "# word", false, CommentMarkerGap{TextRange(1, 2), true}},
      {"two spaces, flag set", "##  word", true, std::nullopt},
      {"tab, flag set", "#\tword", true, CommentMarkerGap{TextRange(1, 2), true}},
      {"trailing blanks only", "#  ", false, CommentMarkerGap{TextRange(1, 3), false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comment is the whole text and starts at 0, so gap offsets count from its first '#'.
    EXPECT_EQ(comment_marker_gap(c.comment, 0, static_cast<uint32_t>(c.comment.size()), c.flag), c.expected);
  }
}

Token tok(TokenKind kind, uint32_t start, uint32_t end) { return Token{TextRange(start, end), 0, kind}; }

TEST(TokenQueries, LogicalLines) {
  // x = (1,\n  2)\ny\n
  const std::string text = "x = (1,\n  2)\ny\n";
  // The break at 7 lies inside the brackets and is a kNonLogicalNewline; the one at 12 ends the
  // statement and is a kNewline. The expectations below rest on that difference.
  const std::vector<Token> tokens = {
      tok(TokenKind::kName, 0, 1),   tok(TokenKind::kEqual, 2, 3),   tok(TokenKind::kLpar, 4, 5),
      tok(TokenKind::kInt, 5, 6),    tok(TokenKind::kComma, 6, 7),   tok(TokenKind::kNonLogicalNewline, 7, 8),
      tok(TokenKind::kInt, 10, 11),  tok(TokenKind::kRpar, 11, 12),  tok(TokenKind::kNewline, 12, 13),
      tok(TokenKind::kName, 13, 14), tok(TokenKind::kNewline, 14, 15),
  };
  EXPECT_EQ(logical_line_end(text, tokens, 4), TextRange(4, 12));  // runs past the bracketed break
  EXPECT_EQ(logical_line_end(text, tokens, 13), TextRange(13, 14));
  // Offset 15 is past the last token, so the range is empty there.
  EXPECT_EQ(logical_line_end(text, tokens, 15), TextRange(15, 15));
  EXPECT_EQ(logical_line_start(tokens, 10), TextRange(0, 10));  // first logical line starts at 0
  // The start is the end of the nearest kNewline before the offset: the one at [12, 13) gives 13.
  EXPECT_EQ(logical_line_start(tokens, 14), TextRange(13, 14));
}

// Offset 1 is strictly inside the name [0, 3), and both functions must abort on it. GoogleTest
// runs suites whose names end in DeathTest ahead of the others.
TEST(TokenQueriesDeathTest, OffsetInsideAToken) {
  const std::string text = "abc\n";
  const std::vector<Token> tokens = {tok(TokenKind::kName, 0, 3), tok(TokenKind::kNewline, 3, 4)};
  EXPECT_DEATH(logical_line_end(text, tokens, 1), "offset does not fall inside a token");
  EXPECT_DEATH(logical_line_start(tokens, 1), "offset does not fall inside a token");
}

TEST(TokenQueries, InterpolatedRangesOfNestedFStrings) {
  // f"a{f'b{c}'}" + t"{d}"
  const std::vector<Token> tokens = {
      tok(TokenKind::kFStringStart, 0, 2),   tok(TokenKind::kFStringMiddle, 2, 3), tok(TokenKind::kLbrace, 3, 4),
      tok(TokenKind::kFStringStart, 4, 6),   tok(TokenKind::kFStringMiddle, 6, 7), tok(TokenKind::kLbrace, 7, 8),
      tok(TokenKind::kName, 8, 9),           tok(TokenKind::kRbrace, 9, 10),       tok(TokenKind::kFStringEnd, 10, 11),
      tok(TokenKind::kRbrace, 11, 12),       tok(TokenKind::kFStringEnd, 12, 13),  tok(TokenKind::kPlus, 14, 15),
      tok(TokenKind::kTStringStart, 16, 18), tok(TokenKind::kLbrace, 18, 19),      tok(TokenKind::kName, 19, 20),
      tok(TokenKind::kRbrace, 20, 21),       tok(TokenKind::kTStringEnd, 21, 22),  tok(TokenKind::kFStringEnd, 22, 22),
  };
  // The inner literal closes first, at 11, although the outer one opened first, so the order of
  // closing is not the order expected here.
  std::vector<TextRange> ranges = build_interpolated_ranges(tokens);
  // The stray end at 22 has no start and is skipped; the outer literal sorts first.
  EXPECT_EQ(ranges, (std::vector<TextRange>{TextRange(0, 13), TextRange(4, 11), TextRange(16, 22)}));

  struct Case {
    uint32_t offset;
    uint64_t depth;
  };
  // Ranges are half-open: offset 4 opens the inner literal and counts as depth 2, while 11, its
  // end, is back to 1 and 13, the end of the outer one, is 0.
  const Case cases[] = {{0, 1}, {3, 1}, {4, 2}, {8, 2}, {11, 1}, {13, 0}, {17, 1}, {22, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(interpolation_depth_at(ranges, c.offset), c.depth);
  }
}

TEST(TokenQueries, TokenScanFirst) {
  // x = 'abc'\n
  const std::vector<Token> tokens = {tok(TokenKind::kName, 2, 3), tok(TokenKind::kEqual, 4, 5),
                                     tok(TokenKind::kString, 6, 11), tok(TokenKind::kNewline, 11, 12)};
  struct Case {
    const char* name;
    uint32_t start;
    size_t first;
  };
  // Each expected index is that of the last token starting at or before the offset, or 0 when
  // there is none. Offset 5 lies between '=' and the string and so gives 1, the token before the
  // gap; offset 20 gives the last token.
  const Case cases[] = {
      {"before the first token", 0, 0},  {"at a token", 4, 1},      {"inside a string", 8, 2},
      {"in a gap", 5, 1},                {"past the last", 20, 3},  {"at the last", 11, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(token_scan_first(tokens, c.start), c.first);
  }
  // With no tokens the result 0 equals the token count, so it is a place to start a loop and not
  // an index to read.
  EXPECT_EQ(token_scan_first({}, 3), 0u);
}

}  // namespace
}  // namespace velin::source
