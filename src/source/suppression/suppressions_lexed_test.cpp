// The suppression map over real tokens: strings that hold '#', indentation, f-strings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/line_index.h"
#include "source/suppression/suppressions.h"
#include "syntax/lexer.h"

namespace velin::suppression {
namespace {

using syntax::TokenKind;

struct Lexed {
  std::string text;
  std::vector<syntax::Token> tokens;
  std::vector<TextRange> comments;
  source::LineIndex index;
  Suppressions map;

  uint32_t line(size_t n) const { return index.line_start_offset(n); }
  uint32_t end() const { return static_cast<uint32_t>(text.size()); }
};

Lexed build(std::vector<std::string> lines) {
  Lexed f;
  for (const std::string& l : lines) f.text += l;
  syntax::Lexed lexed = syntax::lex_module(f.text);
  EXPECT_TRUE(lexed.ok()) << f.text;
  f.tokens = std::move(lexed.tokens);
  std::optional<uint32_t> first_statement;
  for (const syntax::Token& t : f.tokens) {
    if (t.kind == TokenKind::kComment) f.comments.push_back(t.range);
    bool significant = !syntax::is_trivia(t.kind) && t.kind != TokenKind::kNewline && t.kind != TokenKind::kIndent &&
                       t.kind != TokenKind::kDedent;
    if (significant && !first_statement) first_statement = t.range.start;
  }
  f.index = source::LineIndex::build(f.text);
  f.map = build_suppressions(SuppressionSource{.text = f.text,
                                               .comment_ranges = f.comments,
                                               .tokens = f.tokens,
                                               .line_index = f.index,
                                               .cell_boundaries = {},
                                               .first_statement_start = first_statement});
  return f;
}

TEST(LexedSuppressions, HashInsideStringIsNoDirective) {
  Lexed f = build({"x = '# velin: off'\n", "s = f\"{a}  # fmt: skip\"\n", "y = 1\n"});
  EXPECT_TRUE(f.map.off_regions.empty());
  EXPECT_TRUE(f.map.skip_ranges.empty());
}

TEST(LexedSuppressions, SkipRanges) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    size_t first_line, last_line;  // 0 as the last line: to the end of the text
  };
  const Case cases[] = {
      {"trailing skip ends a bracketed statement",
       {"def f():\n", "    call(\n", "        a,\n", "    )  # velin: skip\n", "    return 1\n"},
       2,
       4},
      {"trailing skip inside the brackets", {"call(\n", "    a,  # velin: skip\n", "    b,\n", ")\n"}, 2, 2},
      {"own-line skip in a block", {"if x:\n", "    # fmt: skip\n", "    y = 1\n"}, 2, 2},
      {"skip on a block header", {"if x:  # velin: skip\n", "    y  =  1\n"}, 1, 1},
      {"after a dedent", {"if x:\n", "    y = 1\n", "z = [\n", "  1]  # velin: skip\n"}, 3, 0},
      {"crlf", {"call(\r\n", "    a)  # velin: skip\r\n", "b = 2\r\n"}, 1, 2},
      {"no final break", {"a = 1\n", "b = 2  # velin: skip"}, 2, 0},
      {"multi-line string statement", {"x = '''\n", "a\n", "'''  # velin: skip\n", "y = 1\n"}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexed f = build(c.lines);
    uint32_t end = c.last_line == 0 ? f.end() : f.line(c.last_line + 1);
    EXPECT_EQ(f.map.skip_ranges, std::vector<TextRange>{TextRange(f.line(c.first_line), end)});
  }
}

TEST(LexedSuppressions, OffRegionsWithIndentation) {
  Lexed f = build({"class A:\n", "    # velin: off\n", "    x  =  1\n", "    # velin: on\n", "    y = 2\n"});
  EXPECT_EQ(f.map.off_regions, std::vector<TextRange>{TextRange(f.line(2), f.line(4))});
  EXPECT_EQ(f.map.on_lines, std::vector<uint32_t>{f.line(4)});
  EXPECT_FALSE(f.map.whole_file_off);
}

TEST(LexedSuppressions, ByteOrderMarkFile) {
  Lexed f = build({"\xEF\xBB\xBF# velin: off\n", "x  =  1\n"});
  ASSERT_FALSE(f.tokens.empty());
  EXPECT_EQ(f.tokens.front().range.start, 3u);
  EXPECT_EQ(f.map.off_regions, std::vector<TextRange>{TextRange(3, f.end())});
  EXPECT_TRUE(f.map.whole_file_off);
}

}  // namespace
}  // namespace velin::suppression
