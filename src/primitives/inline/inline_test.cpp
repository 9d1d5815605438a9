/*
 * Feeds one-assignment sources through the real parser, then joins the value expression's own
 * source slice and compares the resulting row, or its absence. Further tests call the backslash
 * check and the whitespace searches directly on bare strings. Offsets there are bytes, so the
 * expected numbers count a multi-byte character as its full width.
 */
#include "primitives/inline/inline.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::inlining {
namespace {

using source::reparse::testing::parse_or_die;

TEST(InlineText, Table) {
  struct Case {
    const char* name;
    std::string source;                   // `x = <value>`; the value's own text is joined
    std::optional<std::string> expected;  // none: no one-row form
  };
  const std::vector<Case> cases = {
      {"broken after an operator", "x = (a +\n        b)\n", "a + b"},
      {"operator starts the continuation row", "x = (a\n     + b)\n", "a + b"},
      {"boolean operation", "x = (a and\n\tb)\n", "a and b"},
      {"comparison", "x = (a <\n  b)\n", "a < b"},
      {"unary operation", "x = not (\n    a\n)\n", "not (a)"},
      {"brackets inside drop the blank", "x = -(\n    a + b\n) * c\n", "-(a + b) * c"},
      {"crlf breaks", "x = (a +\r\n    b)\r\n", "a + b"},
      {"continuation starts with a dot", "x = (a +\n     b\n     .c)\n", std::nullopt},
      {"multi-line string", "x = (a +\n     '''b\n''')\n", std::nullopt},
      {"call spanning lines", "x = f(a,\n      b)\n", std::nullopt},
      {"subscript spanning lines", "x = a[b,\n      c]\n", std::nullopt},
      {"attribute spanning lines", "x = (a\n     ).b\n", std::nullopt},
      {"single line, any kind", "x = f(a, b)\n", "f(a, b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    // The value's range leaves out parentheses that merely enclose it: `(a +\n b)` yields the
    // slice `a +\n b`, which is why the expected rows have no outer brackets.
    const syntax::Expr& value = *ctx.module().body[0]->as<syntax::StmtAssign>().value;
    std::string_view text = value.range.slice(ctx.text());
    std::optional<edit::SpanText> joined = inline_text(ctx, value, text);
    // Stops the test on a mismatch, so past the `continue` both optionals are known to hold a
    // value.
    ASSERT_EQ(joined.has_value(), c.expected.has_value());
    if (!joined) continue;
    EXPECT_EQ(joined->text(), *c.expected);
    // Text that is already on one row must come back as a view of the source; a joined row needs
    // storage of its own.
    EXPECT_EQ(!joined->is_view(), text.find('\n') != std::string_view::npos);
  }
}

TEST(InlineText, BracketsOfTheGivenTextAndBackslashes) {
  // The text may be the parenthesized range: no blank after its opener or before its closer.
  source::SourceContext ctx = parse_or_die("x = (\n    a + b\n)\n");
  const syntax::Expr& value = *ctx.module().body[0]->as<syntax::StmtAssign>().value;
  // Skips the four bytes of `x = ` and drops the final newline: 18 bytes in all, so 13 remain from
  // offset 4.
  std::string_view parenthesized = ctx.text().substr(4, ctx.text().size() - 5);
  ASSERT_EQ(parenthesized, "(\n    a + b\n)");
  EXPECT_EQ(inline_text(ctx, value, parenthesized)->text(), "(a + b)");

  // Here the break stands outside brackets and only the backslash lets the statement go on, so the
  // value is a binary operation yet gets no joined form.
  source::SourceContext backslash = parse_or_die("x = a + \\\n    b\n");
  const syntax::Expr& sum = *backslash.module().body[0]->as<syntax::StmtAssign>().value;
  EXPECT_FALSE(inline_text(backslash, sum, sum.range.slice(backslash.text())).has_value());
  EXPECT_TRUE(has_backslash_continuation("a \\  \nb"));
  EXPECT_FALSE(has_backslash_continuation("a \\ b\nc"));
}

TEST(InlineText, BackslashContinuationByRow) {
  struct Case {
    std::string_view text;
    bool continued;
  };
  // The cases cover a backslash in the first, a later and the last row, since a check of one row
  // alone would miss some.
  const Case cases[] = {
      {"", false},
      {"a +\nb", false},  // rows without any backslash
      {"a + b", false},
      {"a \\", true},              // the last row ends with one
      {"a \\\r\nb", true},         // before a CRLF
      {"'\\n' +\n  b", false},     // inside a row only
      {"a,\n b \\ \t\n c", true},  // a later row, blanks after it
  };
  for (const Case& c : cases)
    EXPECT_EQ(has_backslash_continuation(c.text), c.continued) << c.text;
}

TEST(WhitespaceRuns, RunsAndBreakPoints) {
  // The runs are [1, 2) and [3, 5), so the split points are their ends, 2 and 5, between 0 and the
  // length 6.
  EXPECT_EQ(interior_break_points("a b  c"), (std::vector<uint32_t>{0, 2, 5, 6}));
  EXPECT_EQ(interior_break_points(" a b "), (std::vector<uint32_t>{0, 3, 5}));
  // The start and the length are both reported even when they coincide, hence two zeros.
  EXPECT_EQ(interior_break_points(""), (std::vector<uint32_t>{0, 0}));
  // A no-break space (U+00A0) and an ideographic space (U+3000) are whitespace; "é" is not.
  EXPECT_EQ(interior_break_points("\xC3\xA9\xC2\xA0x\xE3\x80\x80y"), (std::vector<uint32_t>{0, 4, 8, 9}));

  // The cursor is shared by the calls below: it stands at 3 after the first run and at 7 after the
  // second. The last search passes the run at 8, which has no break, and stops at the end, 10.
  WhitespaceCursor cursor{"a  b\n  c \t"};
  EXPECT_EQ(next_whitespace_run(cursor), (WhitespaceRun{1, 2}));
  EXPECT_EQ(next_line_break_run(cursor), (WhitespaceRun{4, 3}));
  EXPECT_EQ(next_line_break_run(cursor), std::nullopt);
  EXPECT_EQ(cursor.offset, 10u);

  EXPECT_FALSE(join_needs_space("(\n a", 1, 2));
  EXPECT_FALSE(join_needs_space("a\n)", 1, 1));
  // A run that ends the text has no following character to look at, and still counts as needing a
  // space.
  EXPECT_TRUE(join_needs_space("a\n", 1, 1));
  EXPECT_TRUE(join_needs_space("a\n b", 1, 2));
}

}  // namespace
}  // namespace velin::primitives::inlining
