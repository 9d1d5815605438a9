// Line endings, interpolated ranges and logical lines over the real tokenizer's tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/line_ending.h"
#include "source/token_queries.h"
#include "syntax/lexer.h"

namespace velin::source {
namespace {

std::vector<Token> lex(const std::string& text) {
  syntax::Lexed lexed = syntax::lex_module(text);
  EXPECT_TRUE(lexed.ok()) << text;
  return std::move(lexed.tokens);
}

TEST(LexedSource, LineEnding) {
  struct Case {
    const char* name;
    std::string text;
    LineEnding expected;
  };
  const Case cases[] = {
      {"empty", "", LineEnding::kLf},
      {"no break", "x = 1", LineEnding::kLf},
      {"triple-quoted crlf in an lf file", "'''a\r\nb'''\nx = 1\n", LineEnding::kLf},
      {"crlf", "x = 1\r\ny = 2\r\n", LineEnding::kCrLf},
      {"only cr", "x = 1\ry = 2\r", LineEnding::kCr},
      {"own-line comment first", "# c\r\nx = 1\n", LineEnding::kCrLf},
      {"mixed: first newline token decides", "x = 1\ny = 2\r\n", LineEnding::kLf},
      {"break only inside a string", "'''a\r\nb'''", LineEnding::kCrLf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_line_ending(c.text, lex(c.text)), c.expected);
  }
}

TEST(LexedSource, InterpolatedRangesOfNestedFStrings) {
  const std::string text = "s = f\"a{f'b{c}'}\" + t'{d}' + f'{x!r:>{w}}'\n";
  std::vector<TextRange> ranges = build_interpolated_ranges(lex(text));
  auto range_of = [&](std::string_view literal) {
    auto start = static_cast<uint32_t>(text.find(literal));
    return TextRange(start, start + static_cast<uint32_t>(literal.size()));
  };
  EXPECT_EQ(ranges, (std::vector<TextRange>{range_of("f\"a{f'b{c}'}\""), range_of("f'b{c}'"), range_of("t'{d}'"),
                                            range_of("f'{x!r:>{w}}'")}));
}

TEST(LexedSource, LogicalLines) {
  const std::string text =
      "x = call(\n"
      "    a,\n"
      ")\n"
      "y = 2\n";
  std::vector<Token> tokens = lex(text);
  auto at = [&](std::string_view s) { return static_cast<uint32_t>(text.find(s)); };
  EXPECT_EQ(logical_line_end(text, tokens, at("call")), TextRange(at("call"), at(")\n") + 1));
  EXPECT_EQ(logical_line_start(tokens, at("a,")), TextRange(0, at("a,")));
  EXPECT_EQ(logical_line_start(tokens, at("2")), TextRange(at("y"), at("2")));
}

}  // namespace
}  // namespace velin::source
