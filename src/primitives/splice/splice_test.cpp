/*
 * Checks re-parsing with a replacement spliced in, and the tree comparison built on it. The
 * snippet tests look at the spliced text, the parse error and the range check; the table then
 * drives the comparison through its whole-text, unindented and indented paths. The last test
 * repeats a few rewrites through the overloads that take a source context.
 */
#include "primitives/splice/splice.h"

#include <gtest/gtest.h>

#include <string>

namespace velin::primitives::splice {
namespace {

source::SourceContext parsed_context(std::string text) {
  auto ctx = source::parse_source(std::move(text), "<source>", source::SourceKind::kPython, {});
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    // A recorded failure does not leave the function, and there is no context to return.
    std::abort();
  }
  return std::move(ctx).value();
}

syntax::ParsedModule parse(const std::string& text) {
  auto result = syntax::parse_module(text);
  if (!result) {
    ADD_FAILURE() << "fixture does not parse: " << result.error().message;
    std::abort();
  }
  return std::move(result).value();
}

TEST(Splice, ParseSplicedSnippet) {
  const std::string text = "x = 1\ny = (a)\nz = 3\n";
  const auto y = static_cast<uint32_t>(text.find("y = "));
  const auto open = static_cast<uint32_t>(text.find("(a)"));
  // The span 6..13 is `y = (a)` and 10..13 its parenthesized part, so the snippet is the first
  // four characters, then the replacement, with nothing left after it.
  auto snippet = parse_spliced_snippet(text, TextRange(y, y + 7), TextRange(open, open + 3), "a + b");
  ASSERT_TRUE(snippet.has_value());
  EXPECT_EQ(snippet->text, "y = a + b");
  EXPECT_EQ(snippet->parsed.module->body.size(), 1u);
  // Here the snippet is `y = a +`, which lacks an operand: the parser's error comes back instead
  // of a tree.
  auto bad = parse_spliced_snippet(text, TextRange(y, y + 7), TextRange(open, open + 3), "a +");
  EXPECT_FALSE(bad.has_value());
  EXPECT_FALSE(bad.error().message.empty());
}

TEST(Splice, ParseSplicedSnippetRefusesInvertedRanges) {
  const std::string text = "x = 1\n";
  // The replaced range starts at 1, before the span's 2, and the check must stop the process
  // before any substring length is computed from them. The cast drops a result marked nodiscard.
  EXPECT_DEATH((void)parse_spliced_snippet(text, TextRange(2, 5), TextRange(1, 3), ""),
               "assertion failed: start.raw <= end.raw");
}

TEST(Splice, RewritePreservesAst) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view replaced;  // the first occurrence in the text
    std::string replacement;
    bool expected;
  };
  // A snippet that parses can still be refused: `a + b * c` groups differently, a second statement
  // changes the count, and an `else` at column 0 attaches to the one-line header as an extra
  // clause. Dropping the inner parentheses of the joined condition is accepted because `and` binds
  // tighter than `or`. After a semicolon the text before the statement is not blank, so that
  // statement is parsed without the header.
  const Case cases[] = {
      {"dropping parentheses around a name", "x = (a)\n", "(a)", "a", true},
      {"dropping parentheses that carry precedence", "y = (a + b) * c\n", "(a + b)", "a + b", false},
      {"dropping parentheses a multi-line expression needs", "x = (a +\n     b)\n", "(a +\n     b)", "a +\n     b",
       false},
      {"joining a backslash continuation", "if a and \\\n        b:\n    pass\n", "\\\n        ", "", true},
      {"one statement becomes two", "x = (a)\n", "(a)", "a\ny = 2", false},
      {"nested statement", "def f():\n    return (x)\n", "(x)", "x", true},
      {"nested statement changes", "def f():\n    return (x)\n", "(x)", "y", false},
      {"range across two top-level statements", "x = (1)\ny = (2)\n", "1)\ny = (2", "1)\ny = (2", true},
      {"range across two top-level statements that change", "x = (1)\ny = (2)\n", "1)\ny = (2", "1)\ny = (3",
       false},
      {"range across the clauses of a nested compound statement",
       "def f():\n    if a:\n        x = (1)\n    else:\n        pass\n", "if a:\n        x = (1)\n    else",
       "if a:\n        x = 1\n    else", true},
      {"range across the clauses of a nested compound statement that change",
       "def f():\n    if a:\n        x = (1)\n    else:\n        pass\n", "if a:\n        x = (1)\n    else",
       "if a:\n        x = 2\n    else", false},
      {"joined condition of a nested compound statement",
       "class C:\n    def f(self):\n        if (first(a)\n            or (second(b)\n                and third)):\n"
       "            return 1\n        elif b:\n            pass\n        else:\n            return 2\n",
       "(first(a)\n            or (second(b)\n                and third))", "(first(a) or (second(b) and third))", true},
      {"joined condition without its inner parentheses",
       "class C:\n    def f(self):\n        if (first(a)\n            or (second(b)\n                and third)):\n"
       "            return 1\n        elif b:\n            pass\n        else:\n            return 2\n",
       "(first(a)\n            or (second(b)\n                and third))", "(first(a) or second(b) and third)", true},
      {"condition of a nested compound statement that changes precedence",
       "class C:\n    def f(self):\n        if (first(a)\n            or second(b)) and third:\n"
       "            return 1\n        else:\n            return 2\n",
       "(first(a)\n            or second(b))", "first(a) or second(b)", false},
      {"nested compound statement closed early by a dedented replacement",
       "def f():\n    while (a):\n        pass\n", "(a)", "a:\n        pass\nb = 1\nif c", false},
      {"nested compound statement given a clause by the replacement",
       "def f():\n    for x in y:\n        g(x)\n", "g(x)", "g(x)\n    else:\n        pass", false},
      {"nested statement followed by a dedented clause in the replacement", "def f():\n    x = (1)\n", "(1)",
       "1\nelse:\n    pass", false},
      {"nested statement after a semicolon", "def f():\n    x = 1; y = (2)\n", "(2)", "2", true},
      {"tab-indented compound statement", "if a:\n\twhile (b):\n\t\tpass\n\telse:\n\t\tc()\n", "(b)", "b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    syntax::ParsedModule parsed = parse(c.text);
    const auto start = static_cast<uint32_t>(c.text.find(c.replaced));
    // Both sides are narrowed to 32 bits, so a missing needle is still recognised; a failed
    // assertion ends the whole test and leaves later cases unrun.
    ASSERT_NE(start, static_cast<uint32_t>(std::string::npos));
    TextRange range(start, start + static_cast<uint32_t>(c.replaced.size()));
    EXPECT_EQ(rewrite_preserves_ast(c.text, *parsed.module, range, c.replacement), c.expected);
  }
}

TEST(Splice, OverTheModel) {
  source::SourceContext ctx = parsed_context("x = (a)\ny = (a + b) * c\n");
  // In this text 4..7 is `(a)` and 12..19 is `(a + b)`, whose parentheses keep the sum together as
  // a factor of the product.
  EXPECT_TRUE(rewrite_preserves_ast(ctx, TextRange(4, 7), "a"));
  EXPECT_FALSE(rewrite_preserves_ast(ctx, TextRange(12, 19), "a + b"));
  // Splicing alone does not compare trees, so putting a different name in place succeeds.
  auto snippet = parse_spliced_snippet(ctx, TextRange(0, 7), TextRange(4, 7), "b");
  ASSERT_TRUE(snippet.has_value());
  EXPECT_EQ(snippet->text, "x = b");
}

}  // namespace
}  // namespace velin::primitives::splice
