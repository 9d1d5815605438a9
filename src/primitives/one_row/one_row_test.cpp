/*
 * Checks one-row rendering on small parsed Python sources. A test parses a snippet, takes an
 * expression or parameter out of the tree, calls the renderer and compares the text, with none
 * standing for "no one-row form". One table covers the expression shapes; the tests after it cover
 * the kept-column option, the width budget and function parameters.
 */
#include "primitives/one_row/one_row.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::one_row {
namespace {

using source::reparse::testing::parse_or_die;

// The first statement must be an assignment. The reference points into the tree reached through
// `ctx`, so the context has to outlive it.
const syntax::Expr& assigned(const source::SourceContext& ctx) {
  return *ctx.module().body[0]->as<syntax::StmtAssign>().value;
}

// All texts expected in the table are far shorter than 88 columns, so a none there comes from the
// form of the expression and not from its width.
rules::OneRowSettings settings(bool keep = true) {
  return rules::OneRowSettings{.code_line_length = 88, .keep_multiline_literals = keep};
}

TEST(OneRowText, Table) {
  struct Case {
    const char* name;
    std::string source;                   // `x = <value>`
    std::optional<std::string> expected;  // none: no one-row form
  };
  // Layout decides between near twins: `f(a,` broken after its first argument joins, while the
  // same call with each argument on a row of its own has no one-row form. The last row keeps its
  // two blanks because text already on one line is returned as the source slice.
  const std::vector<Case> cases = {
      {"dict over two lines", "x = {'k': v,\n     'k2': v2}\n", "{'k': v, 'k2': v2}"},
      {"unpacking entry", "x = {**a,\n     b: c}\n", "{**a, b: c}"},
      {"one-tuple", "x = (x\n     ,)\n", "(x,)"},
      {"generator with a condition", "x = (x   for x in\n     y   if c)\n", "(x for x in y if c)"},
      {"async comprehension", "x = [x async for x\n     in y]\n", "[x async for x in y]"},
      {"dict comprehension", "x = {k: v\n     for k, v in y}\n", "{k: v for k, v in y}"},
      {"sole generator argument", "x = f(a for a in\n      b)\n", "f(a for a in b)"},
      {"call broken after its first argument", "x = f(a,\n      b)\n", "f(a, b)"},
      {"keywords and unpacking merged by position", "x = f(a, k=[1,\n      2], *b, **c)\n",
       "f(a, k=[1, 2], *b, **c)"},
      {"exploded call", "x = f(\n    a,\n    b,\n)\n", std::nullopt},
      {"kept-column list", "x = [\n    1,\n    2,\n]\n", std::nullopt},
      {"call taking a kept column", "x = f(a, [\n    1,\n    2,\n])\n", std::nullopt},
      {"dict holding a kept column", "x = {'a': [\n    1,\n    2,\n]}\n", std::nullopt},
      {"comment in the span", "x = f(a,  # note\n      b)\n", std::nullopt},
      {"attribute over a multi-line call", "x = g(a,\n      b).c\n", "g(a, b).c"},
      {"subscript", "x = a[1,\n      2]\n", "a[1, 2]"},
      {"operator expression", "x = (a +\n     b)\n", "a + b"},
      {"dotted continuation", "x = (a +\n     b\n     .c)\n", std::nullopt},
      {"parenthesized yield keeps its parentheses", "def f():\n    x = g((yield [1,\n           2]))\n",
       "g((yield [1, 2]))"},
      {"multi-line yield", "def f():\n    x = g((yield\n           a))\n", std::nullopt},
      {"one line", "x = f(a,  b)\n", "f(a,  b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    const syntax::Stmt* stmt = ctx.module().body[0];
    // The yield rows wrap their assignment in a `def`, so the value is one level further down.
    if (stmt->is<syntax::StmtFunctionDef>()) stmt = stmt->as<syntax::StmtFunctionDef>().body[0];
    const syntax::Expr& value = *stmt->as<syntax::StmtAssign>().value;
    OneRowRenderer renderer{settings(), ctx};
    // The span is the value's own range, which leaves out enclosing parentheses: `(a +\n b)` is
    // expected as `a + b`, while a tuple keeps its own.
    std::optional<edit::SpanText> text =
        one_row_text(renderer, value, value.range.start, value.range.end, false);
    // Stops the test before a missing text could be dereferenced; rows expecting none pass here
    // and skip the comparison below.
    ASSERT_EQ(text.has_value(), c.expected.has_value()) << (text ? text->text() : "");
    if (text) EXPECT_EQ(text->text(), *c.expected);
  }
}

TEST(OneRowText, KeptColumnsNeedTheOption) {
  source::SourceContext ctx = parse_or_die("x = [\n    1,\n    2,\n]\n");
  const syntax::Expr& value = assigned(ctx);
  EXPECT_TRUE(is_kept_column_literal(true, ctx, value));
  EXPECT_FALSE(is_kept_column_literal(false, ctx, value));
  OneRowRenderer renderer{settings(false), ctx};
  EXPECT_EQ(one_row_text(renderer, value, value.range.start, value.range.end, false)->text(), "[1, 2]");
  // One element is never a kept column.
  source::SourceContext single = parse_or_die("x = [\n    1,\n]\n");
  EXPECT_FALSE(is_kept_column_literal(true, single, assigned(single)));
}

TEST(FitsOnOneRow, BudgetIsInclusive) {
  source::SourceContext ctx = parse_or_die("x = [aaaa,\n     bbbb]\n");
  const syntax::Expr& value = assigned(ctx);
  const auto parent = source::ParenParent::of(*ctx.module().body[0]);
  rules::OneRowSettings budget = settings();
  // The prefix of 4 and the 12 columns of the list make exactly 16, which fits; a prefix of 5
  // makes 17, which does not.
  budget.code_line_length = 16;  // "x = " + "[aaaa, bbbb]"
  EXPECT_EQ(fits_on_one_row(budget, ctx, value, parent, 4, 0, false)->text(), "[aaaa, bbbb]");
  EXPECT_FALSE(fits_on_one_row(budget, ctx, value, parent, 5, 0, false).has_value());
  EXPECT_EQ(multiline_bracket_fits(budget, ctx, value, parent, 4, 0)->text(), "[aaaa, bbbb]");

  // The same list already on one line gives none, though it would fit: only brackets written
  // across lines qualify.
  source::SourceContext flat = parse_or_die("x = [aaaa, bbbb]\n");
  EXPECT_FALSE(multiline_bracket_fits(budget, flat, assigned(flat), parent, 4, 0).has_value());
}

TEST(ParameterOneRow, JoinsAnnotationAndDefault) {
  source::SourceContext ctx = parse_or_die("def f(a: dict[str,\n             int] = {1:\n 2}): pass\n");
  const syntax::Parameters& params = *ctx.module().body[0]->as<syntax::StmtFunctionDef>().parameters;
  const syntax::ParameterWithDefault& a = params.args[0];
  EXPECT_EQ(parameter_one_row(settings(), ctx, true, a), "a: dict[str, int] = {1: 2}");

  // The comment stands inside the default's parentheses but outside the literal `1`, and still
  // rules the row out.
  source::SourceContext commented = parse_or_die("def f(a: int = (  # note\n    1)): pass\n");
  const syntax::Parameters& p = *commented.module().body[0]->as<syntax::StmtFunctionDef>().parameters;
  EXPECT_FALSE(parameter_one_row(settings(), commented, true, p.args[0]).has_value());
}

}  // namespace
}  // namespace velin::primitives::one_row
