#include "syntax/token_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/lexer.h"

namespace velin::syntax {
namespace {

std::vector<TextRange> comments_of(const std::vector<Token>& tokens) {
  std::vector<TextRange> out;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::kComment) out.push_back(t.range);
  }
  return out;
}

// Scans back from the first occurrence of `at` in `text` and renders up to `count` tokens as
// "Kind'text'" separated by blanks.
std::string scan_back(const std::string& text, const std::string& at, int count) {
  const auto lexed = lex_module(text);
  const auto comments = comments_of(lexed.tokens);
  BackwardsScanner scanner(text, static_cast<uint32_t>(text.find(at)), comments);
  std::string out;
  for (int i = 0; i < count; ++i) {
    const ScannedToken t = scanner.previous();
    if (!out.empty()) out.push_back(' ');
    out.append(token_kind_name(t.kind));
    if (t.kind != TokenKind::kUnknown && t.kind != TokenKind::kEndOfFile) out += "'" + std::string(t.range.slice(text)) + "'";
    if (t.kind == TokenKind::kEndOfFile) break;
  }
  return out;
}

struct ScanCase {
  const char* name;
  std::string text;
  std::string at;
  int count;
  std::string expected;
};

TEST(BackwardsScanner, StepsOverTrivia) {
  const std::vector<ScanCase> cases = {
      {"trailing comma before a closer",
       "f(\n"
       "    a,\n"
       "    b,  # note, with comma\n"
       ")\n",
       ")", 3, "Comma',' Name'b' Comma','"},
      {"comment holding a quote is skipped", "f(a, # it's\n)", ")", 2, "Comma',' Name'a'"},
      {"backslash continuation", "x = a + \\\n    b", "b", 3, "Plus'+' Name'a' Equal'='"},
      {"operators match longest first", "a **= b // c", "c", 4, "DoubleSlash'//' Name'b' DoubleStarEqual'**=' Name'a'"},
      {"keywords", "if not x", "x", 3, "Not'not' If'if' EndOfFile"},
      {"attribute after a digit name", "x1.y", "y", 3, "Dot'.' Name'x1' EndOfFile"},
      {"number is unknown and stops the scan", "f(1.5, a)", "a", 4, "Comma',' Unknown Unknown Unknown"},
      {"string is unknown", "f('a', )", ")", 3, "Comma',' Unknown Unknown"},
      {"non-ascii name", "(café)", ")", 2, "Name'café' Lpar'('"},
      {"start of text", "  \n# c\n)", ")", 1, "EndOfFile"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan_back(c.text, c.at, c.count), c.expected);
  }
}

TEST(TokenQueries, PreviousAndNextSignificant) {
  const std::string text =
      "f(a,  # c\n"
      "  )\n"
      "x\n";
  const auto tokens = lex_module(text).tokens;
  const auto close = static_cast<uint32_t>(text.find(')'));
  const auto prev = previous_significant_token(tokens, close);
  ASSERT_TRUE(prev.has_value());
  EXPECT_EQ(tokens[*prev].kind, TokenKind::kComma);
  const auto next = next_significant_token(tokens, close + 1);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(tokens[*next].range.slice(text), "x");
  EXPECT_FALSE(previous_significant_token(tokens, 0).has_value());
  EXPECT_FALSE(next_significant_token(tokens, static_cast<uint32_t>(text.size())).has_value());
}

TEST(TokenQueries, FirstTokenAt) {
  const std::string text = "x = 'abc'\n";
  const auto tokens = lex_module(text).tokens;
  EXPECT_EQ(first_token_at(tokens, 0), 0u);
  EXPECT_EQ(first_token_at(tokens, 4), 2u);  // the string starts there
  EXPECT_EQ(first_token_at(tokens, 6), 2u);  // inside the string
  EXPECT_EQ(first_token_at(tokens, 1), 0u);  // in the gap after x
  EXPECT_EQ(first_token_at(tokens, 100), tokens.size() - 1);
  EXPECT_EQ(first_token_at({}, 3), 0u);
}

TEST(TokenQueries, InterpolatedRangesNestOuterFirst) {
  const std::string text = "x = f'{t\"{y}\"}' + f'z'\n";
  const auto ranges = interpolated_ranges(lex_module(text).tokens);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].slice(text), "f'{t\"{y}\"}'");
  EXPECT_EQ(ranges[1].slice(text), "t\"{y}\"");
  EXPECT_EQ(ranges[2].slice(text), "f'z'");
}

}  // namespace
}  // namespace velin::syntax
