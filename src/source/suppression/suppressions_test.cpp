#include "source/suppression/suppressions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/line_index.h"

namespace velin::suppression {
namespace {

using rules::RuleId;
using syntax::Token;
using syntax::TokenKind;

// The tokens the suppression map reads, for fixtures without string literals or continuation
// lines: words, brackets, comments and (non-)logical newlines. Indents and dedents are left
// out; the map never looks at them.
struct Fixture {
  std::string text;
  std::vector<Token> tokens;
  std::vector<TextRange> comments;
  source::LineIndex index;

  uint32_t line(size_t n) const { return index.line_start_offset(n); }
  uint32_t find(std::string_view needle) const { return static_cast<uint32_t>(text.find(needle)); }
};

Fixture lex(std::string text) {
  Fixture f{std::move(text), {}, {}, {}};
  const std::string& t = f.text;
  auto push = [&](TokenKind kind, size_t s, size_t e) {
    f.tokens.push_back(Token{TextRange(static_cast<uint32_t>(s), static_cast<uint32_t>(e)), 0, kind});
  };
  int depth = 0;
  bool code_on_line = false;
  size_t i = t.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == ' ' || c == '\t' || c == '\f') {
      ++i;
    } else if (c == '#') {
      size_t e = std::min(t.find_first_of("\r\n", i), t.size());
      push(TokenKind::kComment, i, e);
      f.comments.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(e));
      i = e;
    } else if (c == '\n' || c == '\r') {
      size_t len = (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1;
      bool logical = depth == 0 && code_on_line;
      push(logical ? TokenKind::kNewline : TokenKind::kNonLogicalNewline, i, i + len);
      if (logical) code_on_line = false;
      i += len;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
      code_on_line = true;
      push(TokenKind::kLpar, i, i + 1);
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
      push(TokenKind::kRpar, i, i + 1);
      ++i;
    } else {
      size_t e = i;
      while (e < t.size() && std::string_view(" \t\f#\r\n()[]{}").find(t[e]) == std::string_view::npos) ++e;
      push(TokenKind::kName, i, e);
      code_on_line = true;
      i = e;
    }
  }
  if (code_on_line) push(TokenKind::kNewline, t.size(), t.size());
  f.index = source::LineIndex::build(t);
  return f;
}

// The start of the first statement: the first token that is no trivia.
std::optional<uint32_t> first_statement(const Fixture& f) {
  for (const Token& t : f.tokens) {
    if (!syntax::is_trivia(t.kind) && t.kind != TokenKind::kNewline) return t.range.start;
  }
  return std::nullopt;
}

Suppressions build(const Fixture& f, std::vector<uint32_t> cells = {}) {
  static std::vector<uint32_t> kept;  // the map does not keep the boundaries
  kept = std::move(cells);
  return build_suppressions(SuppressionSource{.text = f.text,
                                              .comment_ranges = f.comments,
                                              .tokens = f.tokens,
                                              .line_index = f.index,
                                              .cell_boundaries = kept,
                                              .first_statement_start = first_statement(f)});
}

TEST(BuildSuppressions, OffRegions) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // Off regions and on lines as (line, line) pairs of 1-based line numbers; 0 means the end of
    // the text.
    std::vector<std::pair<size_t, size_t>> regions;
    std::vector<size_t> on_lines;
    bool whole_file_off;
  };
  const Case cases[] = {
      {"off on line 3, on on line 7",
       {"a = 1\n", "b = 2\n", "# velin: off\n", "c  =  3\n", "d = 4\n", "e = 5\n", "# velin: on\n", "f = 6\n"},
       {{3, 7}},
       {7},
       false},
      {"trailing off is no directive", {"a = 1  # velin: off\n", "b = 2\n"}, {}, {}, false},
      {"two offs, one region from the first",
       {"# fmt: off\n", "a = 1\n", "# velin: off\n", "b = 2\n", "# yapf: enable\n", "c = 3\n"},
       {{1, 5}},
       {5},
       false},
      {"on without region", {"a = 1\n", "# velin: on\n", "b = 2\n"}, {}, {}, false},
      {"unclosed before the first statement", {"# velin: off\n", "a = 1\n"}, {{1, 0}}, {}, true},
      {"unclosed after the first statement", {"a = 1\n", "# velin: off\n", "b = 2\n"}, {{2, 0}}, {}, false},
      {"unclosed at the first statement's line", {"a = 1\n", "# velin: off\n"}, {{2, 0}}, {}, false},
      {"unclosed in a file without statements", {"# velin: off\n", "# more\n"}, {{1, 0}}, {}, true},
      {"indented directives", {"if x:\n", "    # velin: off\n", "    y = 1\n", "\t# velin: on\n"}, {{2, 4}}, {4}, false},
      {"crlf", {"a = 1\r\n", "# velin: off\r\n", "b = 2\r\n", "# velin: on\r\n"}, {{2, 4}}, {4}, false},
      {"lone cr", {"a = 1\r", "# velin: off\r", "b = 2\r", "# velin: on\r"}, {{2, 4}}, {4}, false},
      {"off inside brackets", {"x = [\n", "    # velin: off\n", "    1,\n", "]\n", "# velin: on\n"}, {{2, 5}}, {5}, false},
      {"the on line separates two regions",
       {"# velin: off\n", "# velin: on\n", "# velin: off\n", "a = 1\n", "# velin: on\n"},
       {{1, 2}, {3, 5}},
       {2, 5},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const std::string& line : c.lines) text += line;
    Fixture f = lex(text);
    Suppressions map = build(f);
    std::vector<TextRange> expected;
    for (auto [a, b] : c.regions) {
      expected.emplace_back(f.line(a), b == 0 ? static_cast<uint32_t>(f.text.size()) : f.line(b));
    }
    std::vector<uint32_t> expected_on;
    for (size_t l : c.on_lines) expected_on.push_back(f.line(l));
    EXPECT_EQ(map.off_regions, expected);
    EXPECT_EQ(map.on_lines, expected_on);
    EXPECT_EQ(map.whole_file_off, c.whole_file_off);
  }
}

TEST(BuildSuppressions, UnclosedOffEndsWithItsCell) {
  // Four cells, each ending in its separator newline; the off stands in cell 2 (index 1).
  const std::string cells[] = {"a = 1\n\n", "# velin: off\nb = 2\n\n", "c = 3\n\n", "d = 4\n\n"};
  std::string text;
  std::vector<uint32_t> bounds = {0};
  for (const std::string& cell : cells) {
    text += cell;
    bounds.push_back(static_cast<uint32_t>(text.size()));
  }
  Fixture f = lex(text);
  Suppressions map = build(f, bounds);
  EXPECT_EQ(map.off_regions, std::vector<TextRange>{TextRange(bounds[1], bounds[2])});
  EXPECT_FALSE(map.whole_file_off);

  // An off in the last cell runs to the end of the text but starts after the first statement.
  Fixture last = lex("a = 1\n\n# velin: off\nb = 2\n\n");
  Suppressions last_map = build(last, {0, 7, static_cast<uint32_t>(last.text.size())});
  EXPECT_EQ(last_map.off_regions, std::vector<TextRange>{TextRange(7, static_cast<uint32_t>(last.text.size()))});
  EXPECT_FALSE(last_map.whole_file_off);
}

TEST(BuildSuppressions, ByteOrderMarkDoesNotHideTheFirstLine) {
  // The mark is not a character before the comment: the off directive counts.
  Fixture f = lex("\xEF\xBB\xBF# velin: off\nx  =  1\n");
  Suppressions map = build(f);
  EXPECT_EQ(map.off_regions, std::vector<TextRange>{TextRange(3, static_cast<uint32_t>(f.text.size()))});
  EXPECT_TRUE(map.whole_file_off);

  Fixture skip = lex("\xEF\xBB\xBFx = 1  # velin: skip\ny = 2\n");
  EXPECT_EQ(build(skip).skip_ranges, std::vector<TextRange>{TextRange(3, skip.line(2))});
}

TEST(BuildSuppressions, SkipRanges) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    size_t first_line, last_line;  // the skipped lines, whole with their breaks
  };
  const Case cases[] = {
      {"trailing skip ends a statement over lines 4 to 6",
       {"a = 1\n", "b = 2\n", "c = 3\n", "call(\n", "    x,\n", ")  # velin: skip\n", "d = 4\n"},
       4,
       6},
      {"trailing skip inside a call covers its line",
       {"a = 1\n", "b = 2\n", "c = 3\n", "call(\n", "    x,  # velin: skip\n", ")\n", "d = 4\n"},
       5,
       5},
      {"own-line skip covers its line", {"a = 1\n", "# fmt: skip\n", "b = 2\n"}, 2, 2},
      {"trailing skip on one line", {"a = 1\n", "b  =  2  # velin: skip\n", "c = 3\n"}, 2, 2},
      {"last line without break", {"a = 1\n", "b = 2  # velin: skip"}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const std::string& line : c.lines) text += line;
    Fixture f = lex(text);
    Suppressions map = build(f);
    uint32_t end = c.last_line == 0 ? static_cast<uint32_t>(f.text.size()) : f.line(c.last_line + 1);
    EXPECT_EQ(map.skip_ranges, std::vector<TextRange>{TextRange(f.line(c.first_line), end)});
    EXPECT_TRUE(map.rule_skips.empty());
  }
}

TEST(BuildSuppressions, RuleSkipsAndMerging) {
  Fixture f = lex(
      "a = 1  # noqa # velin: skip[reflow-calls, align-equals]\n"
      "b = 2  # velin: skip[]\n"
      "c = 3  # velin: skip\n"
      "d = 4  # fmt: skip\n"
      "e = 5\n");
  Suppressions map = build(f);
  ASSERT_EQ(map.rule_skips.size(), 2u);
  EXPECT_EQ(map.rule_skips[0].range, TextRange(0, f.line(2)));
  EXPECT_TRUE(map.rule_skips[0].rules.contains(RuleId::kReflowCalls));
  EXPECT_TRUE(map.rule_skips[0].rules.contains(RuleId::kAlignEquals));
  EXPECT_EQ(map.rule_skips[0].rules.size(), 2u);
  EXPECT_TRUE(map.rule_skips[1].rules.empty());
  // The two whole-line skips touch and merge.
  EXPECT_EQ(map.skip_ranges, std::vector<TextRange>{TextRange(f.line(3), f.line(5))});

  uint32_t a = f.find("1");
  EXPECT_TRUE(is_suppressed(map, a, a + 1, RuleId::kReflowCalls));
  EXPECT_TRUE(is_suppressed(map, a, a + 1, RuleId::kAlignEquals));
  EXPECT_FALSE(is_suppressed(map, a, a + 1, RuleId::kLineOverflow));
  uint32_t b = f.find("2");
  EXPECT_FALSE(is_suppressed(map, b, b + 1, RuleId::kReflowCalls));  // an empty list skips nothing
  uint32_t d = f.find("4");
  EXPECT_TRUE(is_suppressed(map, d, d + 1, RuleId::kLineOverflow));
}

TEST(IsSuppressed, Table) {
  Suppressions map;
  map.off_regions = {TextRange(10, 20)};
  map.skip_ranges = {TextRange(30, 40)};
  map.on_lines = {20};
  struct Case {
    const char* name;
    uint32_t start, end;
    bool suppressed, marked;
  };
  const Case cases[] = {
      {"inside off", 12, 14, true, true},
      {"ends where off starts", 5, 10, false, false},
      {"starts where off ends, holds the on line", 20, 25, false, true},
      {"empty at off start", 10, 10, false, false},
      {"empty inside off", 15, 15, true, true},
      {"empty at off end", 20, 20, false, false},
      {"straddles skip start", 25, 31, true, true},
      {"after everything", 40, 50, false, false},
      {"covers all", 0, 50, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_suppressed(map, c.start, c.end, RuleId::kAlignEquals), c.suppressed);
    EXPECT_EQ(is_suppressed_or_marked(map, c.start, c.end, RuleId::kAlignEquals), c.marked);
  }
}

struct FakeFinding {
  RuleId rule;
  TextRange range;
};

TEST(UnsuppressedFindings, IgnoresAndOffRegions) {
  Fixture f = lex(
      "a = 1\n"
      "# velin: off\n"
      "b = 2\n"
      "# velin: on\n"
      "c = 3  # velin: ignore[line-overflow]\n"
      "d = 4  # velin: ignore\n"
      "e = 5  # velin: skip\n");
  Suppressions map = build(f);
  auto at_line = [&](size_t n) { return TextRange(f.line(n), f.line(n) + 1); };
  const std::vector<FakeFinding> findings = {
      {RuleId::kLineOverflow, at_line(1)},   // kept
      {RuleId::kLineOverflow, at_line(3)},   // off region
      {RuleId::kLineOverflow, at_line(5)},   // ignored for line-overflow
      {RuleId::kBareImports, at_line(5)},    // kept: another rule
      {RuleId::kBareImports, at_line(6)},    // ignored for all rules
      {RuleId::kLineOverflow, at_line(7)},   // kept: skips do not filter findings
  };
  // The template arguments are spelled out: clang 14 does not deduce them for an aggregate.
  auto key = [](const FakeFinding& x) { return FindingKey{x.rule, x.range}; };
  UnsuppressedFindings<decltype(findings.begin()), decltype(key)> stream{findings.begin(), findings.end(), map, f.index,
                                                                          key};
  std::vector<size_t> kept;
  while (auto it = unsuppressed_findings_next(stream)) kept.push_back(static_cast<size_t>(*it - findings.begin()));
  EXPECT_EQ(kept, (std::vector<size_t>{0, 3, 5}));

  auto by_members = unsuppressed_findings(findings.begin(), findings.end(), map, f.index);
  size_t count = 0;
  while (unsuppressed_findings_next(by_members)) ++count;
  EXPECT_EQ(count, 3u);

  // An ignore does not veto edits.
  EXPECT_FALSE(is_suppressed(map, f.line(5), f.line(5) + 1, RuleId::kLineOverflow));
}

TEST(SkipDirectiveRangeDeathTest, CommentInsideAToken) {
  const std::string text = "x = '# velin: skip'\n";
  std::vector<Token> tokens = {Token{TextRange(4, 19), 0, TokenKind::kString},
                               Token{TextRange(19, 20), 0, TokenKind::kNewline}};
  EXPECT_DEATH(skip_directive_range(text, tokens, TextRange(5, 10)), "a comment does not lie inside a token");
}

}  // namespace
}  // namespace velin::suppression
