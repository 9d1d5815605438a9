/*
 * Runs the one-row functions on small Python sources and compares each answer with a text, width
 * or yes/no worked out by hand. A case parses its own source, takes the value (or parameter) from
 * the first statement, builds settings for the question and calls a single function, or two that
 * have to agree. The larger groups are tables whose case name is put in the failure trace.
 * Offsets, prefixes and budgets are counted from the source strings, so changing a source by even
 * one space means recounting the numbers beside it.
 */
#include "rule_primitives/one_row/one_row.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/future_layout/future_layout.h"
#include "source/display_width.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::one_row {
namespace {

using source::reparse::testing::parse_or_die;

// Works for sources whose first statement is an assignment. The reference points into the tree
// reached through `ctx`, so callers keep the context in a local for as long as they use the
// expression.
const syntax::Expr& assigned(const source::SourceContext& ctx) {
  return *ctx.module().body[0]->as<syntax::StmtAssign>().value;
}

// Keeping columns is on by default because the kept-column cases expect no text. Tests about the
// budget replace the 88 afterwards.
rules::OneRowSettings settings(bool keep = true) {
  return rules::OneRowSettings{.code_line_length = 88, .keep_multiline_literals = keep};
}

// An expected text means the value joins, and an empty expectation means `one_row_text` has to
// refuse it.
TEST(OneRowText, Table) {
  struct Case {
    const char* name;
    std::string source;                   // `x = <value>`
    std::optional<std::string> expected;  // none: no one-row form
  };
  // The refusals cover a comment in the span, an exploded call, a kept column at the top or nested
  // in a call or dict, a multi-line yield and a continuation line starting with a dot. The last
  // case, already on one line, comes back as written, double space included.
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
      {"a keyword's yield keeps its parentheses", "def f():\n    x = g(k=(yield\n    ), b=[1,\n 2])\n",
       "g(k=(yield), b=[1, 2])"},
      {"a keyword's walrus keeps its parentheses", "x = g(k=(y := 1\n    ), b=[1,\n 2])\n",
       "g(k=(y := 1), b=[1, 2])"},
      {"a positional yield keeps its parentheses", "def f():\n    x = g((yield\n    ), [1,\n 2])\n",
       "g((yield), [1, 2])"},
      {"one line", "x = f(a,  b)\n", "f(a,  b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    const syntax::Stmt* stmt = ctx.module().body[0];
    // Cases with a `yield` wrap the assignment in a function, so the value sits one level deeper.
    if (stmt->is<syntax::StmtFunctionDef>()) stmt = stmt->as<syntax::StmtFunctionDef>().body[0];
    const syntax::Expr& value = *stmt->as<syntax::StmtAssign>().value;
    // The renderer holds its settings by value but only refers to `ctx`, so it is built anew for
    // each parsed source.
    OneRowRenderer renderer{settings(), ctx};
    // The span is the value's own range, which leaves out parentheses that merely group it: `(a
    // +\n b)` gives `a + b`, while a tuple or generator owns its parentheses and keeps them.
    std::optional<edit::SpanText> text =
        one_row_text(renderer, value, value.range.start, value.range.end, false);
    // A mismatch here ends the test at once, so the comparison below can read `c.expected`
    // whenever there is a text.
    ASSERT_EQ(text.has_value(), c.expected.has_value()) << (text ? text->text() : "");
    if (text) {
      EXPECT_EQ(text->text(), *c.expected);
    }
  }
}

TEST(ArgumentsOneRowWidthFloor, Table) {
  // The floor never passes the width of the one-row text, and meets it when every value stands
  // on one row as written.
  struct Case {
    const char* name;
    std::string source;  // `x = f(...)`, in a function for a `yield`
    // Exact floor in display columns, from "(" to ")" without the callee's name.
    uint64_t floor;
  };
  // Exploded positionals count 2 for the parentheses, 5 for `alpha`, 2 for the separator and 4 for
  // `beta`, making 13. A value over several rows, a walrus or a keyword's parenthesized yield adds
  // nothing itself, though its separator and `k=` still count: `b, k=(yield)` gives 2 + 1 + 2 + 2
  // = 7.
  const std::vector<Case> cases = {
      {"no arguments", "x = f()\n", 2},
      {"exploded positionals", "x = f(\n    alpha,\n    beta,\n)\n", 13},
      {"keywords and unpacking", "x = f(\n    a,\n    k=b,\n    *c,\n    **d,\n)\n", 17},
      {"a value spanning rows counts nothing", "x = f(\n    a,\n    g(b,\n      c),\n)\n", 5},
      {"parentheses over rows around a value on one row", "x = f(\n    (\n        a\n    ),\n    bb,\n)\n",
       7},
      {"a walrus keeps its parentheses", "x = f(\n    (y := 1),\n    b,\n)\n", 5},
      {"a keyword's yield keeps its parentheses",
       "def g():\n    x = f(\n        b,\n        k=(yield),\n    )\n", 7},
      {"wide characters count two columns", "x = f(\n    \"\u6f22\u5b57\",\n    b,\n)\n", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    const syntax::Stmt* stmt = ctx.module().body[0];
    if (stmt->is<syntax::StmtFunctionDef>()) stmt = stmt->as<syntax::StmtFunctionDef>().body[0];
    const auto& call = stmt->as<syntax::StmtAssign>().value->as<syntax::ExprCall>();
    const uint64_t floor = arguments_one_row_width_floor(ctx, call.arguments);
    EXPECT_EQ(floor, c.floor);
    // Every source here must have a joined list, exploded calls included, although `one_row_text`
    // refuses such a call as a whole.
    const std::optional<std::string> one = arguments_one_row(OneRowRenderer{settings(), ctx}, call.arguments);
    ASSERT_TRUE(one.has_value());
    // The floor may fall short but must not exceed the real width: for `g(b,\n c)` after `a` it is
    // 5, while `(a, g(b, c))` takes 12 columns.
    EXPECT_LE(floor, source::display_width(*one)) << *one;
  }
}

// The same four-line list is a kept column with the option on and joins to `[1, 2]` with it off,
// losing its trailing comma.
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
  // 4 columns of prefix and 12 of list fill the budget exactly, so a prefix of 5 is already too
  // wide.
  budget.code_line_length = 16;  // "x = " + "[aaaa, bbbb]"
  EXPECT_EQ(fits_on_one_row(budget, ctx, value, parent, 4, 0, false)->text(), "[aaaa, bbbb]");
  EXPECT_FALSE(fits_on_one_row(budget, ctx, value, parent, 5, 0, false).has_value());
  EXPECT_EQ(multiline_bracket_fits(budget, ctx, value, parent, 4, 0)->text(), "[aaaa, bbbb]");

  source::SourceContext flat = parse_or_die("x = [aaaa, bbbb]\n");
  // A list already on one line gets no answer even though it would fit, since this function is for
  // brackets written across lines.
  EXPECT_FALSE(multiline_bracket_fits(budget, flat, assigned(flat), parent, 4, 0).has_value());
}

// Both parts of the parameter span lines, so annotation and default each have to be joined.
TEST(ParameterOneRow, JoinsAnnotationAndDefault) {
  source::SourceContext ctx = parse_or_die("def f(a: dict[str,\n             int] = {1:\n 2}): pass\n");
  const syntax::Parameters& params = *ctx.module().body[0]->as<syntax::StmtFunctionDef>().parameters;
  const syntax::ParameterWithDefault& a = params.args[0];
  EXPECT_EQ(parameter_one_row(settings(), ctx, true, a), "a: dict[str, int] = {1: 2}");

  source::SourceContext commented = parse_or_die("def f(a: int = (  # note\n    1)): pass\n");
  const syntax::Parameters& p = *commented.module().body[0]->as<syntax::StmtFunctionDef>().parameters;
  // The comment lies inside the parentheses around the default but outside the literal `1` itself,
  // and still rules out a one-row form.
  EXPECT_FALSE(parameter_one_row(settings(), commented, true, p.args[0]).has_value());
}

TEST(MustExplodeCollection, Table) {
  struct Case {
    const char* name;
    std::string source;  // `x = <value>`; the value is measured with prefix 4
    uint64_t budget;
    bool expands = true;
    bool expected = false;
    std::optional<uint64_t> cap = std::nullopt;  // max-args, with reflow-calls on
  };
  // Width is judged by the narrower of the source and its normalised form: `[aaaa,    bbbb]` is 15
  // columns as written and 12 normalised, so after the prefix of 4 it fits a budget of 16 but not
  // 15. Line breaks force an explosion at any width, unless a comment or a single element makes
  // the list no candidate.
  const std::vector<Case> cases = {
      {"fits exactly", "x = [aaaa, bbbb]\n", 16, true, false},
      {"one column over", "x = [aaaa, bbbb]\n", 15, true, true},
      {"reflow-collections does not explode", "x = [aaaa, bbbb]\n", 15, false, false},
      {"one element is no candidate", "x = [aaaaaaaaaaaaaaaa]\n", 10, true, false},
      {"a comment inside", "x = [a,  # note\n     b]\n", 88, true, false},
      {"written across lines", "x = [a,\n     b]\n", 88, true, true},
      {"normalised spacing fits", "x = [aaaa,    bbbb]\n", 16, true, false},
      {"normalised spacing one column over", "x = [aaaa,    bbbb]\n", 15, true, true},
      {"the row as written fits", "x = [aaaa,    bbbb]\n", 20, true, false},
      {"a keywordable call inside", "x = [f(a=1, b=2), c]\n", 88, true, true, 1},
      {"a call within max-args", "x = [f(a=1, b=2), c]\n", 88, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    rules::OneRowSettings s{.code_line_length = c.budget, .expands_literals = c.expands, .keep_multiline_literals = true};
    // `closes` is on only when a case gives a cap, so the other cases turn on layout and width
    // alone. The two arguments of `f(a=1, b=2)` exceed a cap of 1 and make the outer list explode,
    // but stay within a cap of 2.
    s.rejoin = rules::RejoinSettings{.cap = c.cap, .closes = c.cap.has_value()};
    const auto parent = source::ParenParent::of(*ctx.module().body[0]);
    EXPECT_EQ(must_explode_collection(s, future_layout::FutureLayout(ctx), assigned(ctx), parent, 4, 0),
              c.expected);
  }
}

TEST(MustExplodeCollection, MeasuresAfterPendingEdits) {
  // A later rule takes three columns out of the string: the list then fits.
  source::SourceContext ctx = parse_or_die("x = [\"aaaa   \", b]\n");
  // As written the list is 14 columns, and 4 + 14 = 18 is over the budget.
  rules::OneRowSettings s{.code_line_length = 15, .expands_literals = true};
  const auto parent = source::ParenParent::of(*ctx.module().body[0]);
  EXPECT_TRUE(must_explode_collection(s, future_layout::FutureLayout(ctx), assigned(ctx), parent, 4, 0));
  // Offsets 10 to 13 are the three spaces before the closing quote; without them the list is 11
  // columns and 4 + 11 = 15 just fits.
  const std::vector<edit::Edit> stranded = {edit::Edit::deletion({10, 13})};
  EXPECT_FALSE(must_explode_collection(s, future_layout::FutureLayout::before_alignment(ctx, stranded),
                                       assigned(ctx), parent, 4, 0));
}

TEST(LineTailWidth, Table) {
  struct Case {
    const char* name;
    std::string source;
    // Where measuring starts, as an offset into the whole source: 10 is the `y` after `if x:\n`
    // and four spaces.
    uint32_t offset;
    uint64_t budget;
    bool expands;
    uint64_t expected;
  };
  // An expected 5 is the text up to and including the opener, such as `x = [`. With the later list
  // exploding, `x = [a, b] + [` leaves 14. A trailing comment and the spaces before it are not
  // counted.
  const std::vector<Case> cases = {
      {"without explosions: up to the comment", "x = [aaaa, bbbb] + c  # note\n", 0, 10, false, 20},
      {"everything fits", "x = [aaaa, bbbb] + c  # note\n", 0, 88, true, 20},
      {"the tail counts: exactly the budget", "x = [aaaa, bbbb] + c\n", 0, 21, true, 20},
      {"the list explodes: its opener stays", "x = [aaaa, bbbb] + c\n", 0, 20, true, 5},
      {"the later list explodes, the earlier stays", "x = [a, b] + [cccc, dddd]\n", 0, 15, true, 14},
      {"a list written across lines", "x = [a,\n     b] + c\n", 0, 88, true, 5},
      {"a nested list lies inside the outer", "x = [[a, b], c]\n", 0, 88, true, 15},
      {"indentation counts", "if x:\n    y = [aaaa, bbbb]\n", 10, 20, true, 5},
      {"from inside the line", "x = [aaaa, bbbb] + c\n", 17, 20, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    rules::OneRowSettings s{.code_line_length = c.budget, .expands_literals = c.expands};
    // Widths are stored by offset alone, so a memo filled for another source or budget would give
    // wrong answers.
    TailMemo memo;
    EXPECT_EQ(line_tail_width(s, future_layout::FutureLayout(ctx), c.offset, memo), c.expected);
  }
}

TEST(LineTailWidth, MemoisesEachCollectionEnd) {
  source::SourceContext ctx = parse_or_die("x = [a, b] + [cccc, dddd]\n");
  rules::OneRowSettings s{.code_line_length = 15, .expands_literals = true};
  TailMemo memo;
  EXPECT_EQ(line_tail_width(s, future_layout::FutureLayout(ctx), 0, memo), 14u);
  // The first list ends at offset 10, where ` + [` remains once the second explodes, hence 4. The
  // second ends at 25 with nothing after it. The starting offset 0 is not stored.
  EXPECT_EQ(memo, (TailMemo{{10, 4}, {25, 0}}));
  // A stored answer is taken as it stands.
  memo[10] = 100;
  // With 100 columns believed to follow the first list, that list overflows too and only `x = [`
  // is left.
  EXPECT_EQ(line_tail_width(s, future_layout::FutureLayout(ctx), 0, memo), 5u);
}

TEST(LineTailWidth, CollectionsInsideRewritesArePassedOver) {
  source::SourceContext ctx = parse_or_die("x = [aaaa, bbbb] + c\n");
  rules::OneRowSettings s{.code_line_length = 20, .expands_literals = true};
  auto rewrites = std::make_shared<std::vector<edit::Edit>>();
  // The replacement covers the whole list, offsets 4 to 16, with identical text, so only its
  // presence can change the answer: the table gives 5 for this line and budget, here all 20
  // columns stay.
  rewrites->push_back(edit::Edit::replacement({4, 16}, "[aaaa, bbbb]"));
  s.rewrites.list = rewrites;
  TailMemo memo;
  EXPECT_EQ(line_tail_width(s, future_layout::FutureLayout(ctx), 0, memo), 20u);
}

}  // namespace
}  // namespace velin::primitives::one_row
