// Line endings, interpolated ranges, logical lines and the token summary over the real tokenizer's tokens.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/bracket_queries.h"
#include "source/line_ending.h"
#include "source/token_queries.h"
#include "source/token_summary.h"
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

// The f-string ranges against a plain reading of the tokens: every literal paired with its own
// end, then sorted by start keeping the order of equal starts.
TEST(LexedSource, InterpolatedRangesMatchAPlainPairing) {
  struct Case {
    const char* name;
    std::string text;
    syntax::LexMode mode = syntax::LexMode::kModule;
  };
  const Case cases[] = {
      {"no f-string", "x = 'a' + b'c'\n"},
      {"side by side", "x = f'{a}' f\"{b}\" t'{c}'\n"},
      {"nested three deep", "x = f\"{f'{f\"{a}\"}'}\" + f'''{t\"{b}\"}'''\n"},
      {"nested in a format spec", "x = f'{a:{f\"{w}\"}}'\n"},
      {"a literal left open", "x = f'{a'\n"},
      {"a bracket left open inside a field", "x = f'{(a}'\ny = 1\n"},
      {"notebook cells", "%time x = f'{a}'\n!ls\ny = t'{f\"{b}\"}'\n", syntax::LexMode::kIPython},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Token> tokens = syntax::lex_module(c.text, c.mode).tokens;
    std::vector<TextRange> expected;
    std::vector<uint32_t> open;
    for (const Token& t : tokens) {
      if (t.kind == syntax::TokenKind::kFStringStart || t.kind == syntax::TokenKind::kTStringStart) {
        open.push_back(t.range.start);
      } else if ((t.kind == syntax::TokenKind::kFStringEnd || t.kind == syntax::TokenKind::kTStringEnd) &&
                 !open.empty()) {
        expected.emplace_back(open.back(), t.range.end);
        open.pop_back();
      }
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](TextRange a, TextRange b) { return a.start < b.start; });
    EXPECT_EQ(build_interpolated_ranges(tokens), expected);
  }
}

TEST(LexedSource, TokenSummaryMarks) {
  struct Case {
    const char* name;
    std::string text;
    TokenMark mark;
    size_t expected;
  };
  const Case cases[] = {
      {"every comparison operator", "a == b != c < d <= e > f >= g in h is i not in j is not k\n",
       TokenMark::kComparison, 10},
      {"no comparison in arithmetic", "x = a + b * c\n", TokenMark::kComparison, 0},
      {"a for loop's `in` counts", "for x in y:\n    pass\n", TokenMark::kComparison, 1},
      {"braces of displays and replacement fields", "x = {1: 2}, f'{y}', {3}\n", TokenMark::kOpenBrace, 3},
      {"an assignment's `=` is not bracketed", "x = y\n", TokenMark::kBracketedEqual, 0},
      {"keywords and defaults", "f(a=1, b=g(c=2))\ndef h(d=3): pass\n", TokenMark::kBracketedEqual, 4},
      {"a debug field's `=`", "x = f'{y=}'\n", TokenMark::kBracketedEqual, 1},
      {"after the brackets close", "f(a=1)\nx = 2\n", TokenMark::kBracketedEqual, 1},
      {"`==` is not `=`", "f(a == 1)\n", TokenMark::kBracketedEqual, 0},
      {"lambda", "f = lambda x: x\n", TokenMark::kLambda, 1},
      {"comprehensions and loops", "[x for x in y]\nfor z in w: pass\n", TokenMark::kFor, 2},
      {"collection names, not attributes' look-alikes", "dict(a) + list + set + tuple + dicts + frozenset\n",
       TokenMark::kCollectionName, 4},
      {"a name not plain ASCII may read as any", "\xc3\xa9 = 1\n", TokenMark::kCollectionName, 1},
      {"super", "super().f(superb)\n", TokenMark::kSuperName, 1},
      {"a name not plain ASCII may read as super", "\xc3\xa9 = 1\n", TokenMark::kSuperName, 1},
      {"return arrows", "def f() -> None: pass\n", TokenMark::kArrow, 1},
      {"namespace reads, not attributes' look-alikes",
       "locals() or globals() or eval(s) or exec(s) or vars() or dir() or dirs or evals\n",
       TokenMark::kNamespaceName, 6},
      {"a namespace read inside a replacement field", "x = f'{locals()}'\n", TokenMark::kNamespaceName, 1},
      {"a name not plain ASCII may read as a namespace read", "\xc3\xa9 = 1\n", TokenMark::kNamespaceName, 1},
      {"docstring reads, not strings, comments or longer names",
       "print(__doc__)\nf.__doc__ = inspect.getdoc(g)\nx = '__doc__'  # getdoc\nmy__doc__ = getdocs\n",
       TokenMark::kDocName, 3},
      {"a name not plain ASCII is no docstring read", "\xc3\xa9 = 1\n", TokenMark::kDocName, 0},
      {"docstring reads among look-alikes on one line",
       "f.__doc__ + getdoc(f) + '__doc__' + __doc__s + getdocs  # __doc__\n", TokenMark::kDocName, 2},
      {"`modules` names, not strings, comments or longer names",
       "sys.modules[__name__]\nx = 'modules'  # modules\nsubmodules = f'{sys.modules}' + modules_\n",
       TokenMark::kModulesName, 2},
      {"a name not plain ASCII may read as `modules`", "sys.\xc3\xa9\n", TokenMark::kModulesName, 1},
      {"a \".\" after a call or its parentheses", "a.b().c().d\n(e.f).g()\n", TokenMark::kCallDot, 3},
      {"a \".\" after a comment and line breaks", "x = (a.b()  # c\n\n  .d())\n", TokenMark::kCallDot, 1},
      {"no \".\" after a subscript, a name or a number", "a[0].b() + c.d() + 1 .real + 1.5\n",
       TokenMark::kCallDot, 0},
      {"a \".\" inside a replacement field, not in a string", "f'{a().b}' + '().c'\n", TokenMark::kCallDot,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TokenSummary summary = TokenSummary::build(c.text, lex(c.text));
    EXPECT_EQ(summary.count(c.mark, 0, static_cast<uint32_t>(c.text.size())), c.expected);
    EXPECT_EQ(summary.any(c.mark), c.expected > 0);
  }
}

TEST(LexedSource, TokenSummaryCountsWithinRanges) {
  const std::string text = "x = a == b\ny = c\nz = d != e\n";
  const TokenSummary summary = TokenSummary::build(text, lex(text));
  auto at = [&](std::string_view s) { return static_cast<uint32_t>(text.find(s)); };
  EXPECT_EQ(summary.count(TokenMark::kComparison, at("x"), at("y")), 1u);
  EXPECT_FALSE(summary.any(TokenMark::kComparison, at("y"), at("z")));
  EXPECT_TRUE(summary.any(TokenMark::kComparison, at("!="), at("!=") + 1));
  EXPECT_FALSE(summary.any(TokenMark::kComparison, at("!=") + 1, static_cast<uint32_t>(text.size())));
  EXPECT_EQ(summary.count(TokenMark::kComparison, at("z"), at("z")), 0u);
}

// The reparse builds its carried tables from its windows' tokens piece by piece: read as one
// list, whatever the cut, even inside brackets, right after a "(" or between a ")" and a ".".
TEST(LexedSource, TablesOfPiecesAreTablesOfTheWhole) {
  const std::string texts[] = {
      "f(a=1, b=(c))\nx = {d: (e)}\n",
      "g((\n  h == i), j=[k for k in l])\ndef m(n=2) -> None: pass\n",
      "y = (a.b()\n  # c\n  .d()).e\n",
      "z = ( # a\n  (  # b\n   # c\n   w))  # d\nf(\n)\n# e\n",
      "v = (\n",
      // f-strings nested in each other's fields, with calls, "=" and brackets inside them.
      "x = f\"{f'{g(a=(b))}'.h}\" + f'{(c)!r:>{w}}'.d()\n",
      // Brackets that close more than they open, then open more than they close.
      "y = a)] + (b\nz = ((c.e\n",
      // Notebook cells one after the other, escape commands between them.
      "%matplotlib inline\nf(a)\n!ls (x)\n# c\ng = (h()\n  .i)\n",
  };
  for (const std::string& text : texts) {
    // Some texts are cut short or unbalanced: lexed all the same. The notebook's in cell mode.
    syntax::Lexed lexed = syntax::lex_module(
        text, text.starts_with("%") ? syntax::LexMode::kIPython : syntax::LexMode::kModule);
    const std::vector<Token>& tokens = lexed.tokens;
    const std::span<const Token> all(tokens);
    const TokenSummary whole = TokenSummary::build(text, all);
    const std::vector<uint32_t> parens = build_paren_starts(all);
    std::vector<TextRange> comments;
    for (const Token& token : tokens) {
      if (token.kind == syntax::TokenKind::kComment) comments.push_back(token.range);
    }
    for (size_t cut = 0; cut <= tokens.size(); ++cut) {
      SCOPED_TRACE(text + " cut at token " + std::to_string(cut));
      const std::span<const Token> pieces[] = {all.first(cut), all.subspan(cut)};
      EXPECT_EQ(TokenSummary::build(text, pieces), whole);
      EXPECT_EQ(build_paren_starts(pieces), parens);
      // The one pass that also lists the parenthesis starts and the comments, with either or both.
      for (const bool want_parens : {false, true}) {
        for (const bool want_comments : {false, true}) {
          std::vector<uint32_t> got_parens;
          std::vector<TextRange> got_comments;
          EXPECT_EQ(TokenSummary::build(text, pieces, want_parens ? &got_parens : nullptr,
                                        want_comments ? &got_comments : nullptr),
                    whole);
          EXPECT_EQ(got_parens, want_parens ? parens : std::vector<uint32_t>{});
          EXPECT_EQ(got_comments, want_comments ? comments : std::vector<TextRange>{});
        }
      }
    }
  }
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
