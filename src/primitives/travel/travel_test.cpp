#include "primitives/travel/travel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"
#include "syntax/visitor_queries.h"

namespace velin::primitives::travel {
namespace {

using source::reparse::testing::parse_or_die;

constexpr TravelPlan kStay{};

TEST(PlanHangingRows, Table) {
  struct Case {
    const char* name;
    std::string snippet;
    TravelPlan plan;
    std::string applied;  // empty: the plan is not applied
  };
  const std::vector<Case> cases = {
      {"closer at 0 shifts",
       "f(\n    a,\n    b\n)",
       {TravelKind::kShift, 8, 8},
       "f(\n            a,\n            b\n        )"},
      {"closer at 2 hangs",
       "f(\n    a,\n    b\n  )",
       {TravelKind::kHang, 8, 8},
       "f(\n            a,\n            b\n        )"},
      {"trailing comment after the opener", "f(  # note\n    a\n)", kStay, ""},
      {"last row closes more than the opener", "f(g(\n    a\n))", kStay, ""},
      {"subscript and comma after the closer",
       "f(\n    a\n)[0],",
       {TravelKind::kShift, 8, 8},
       "f(\n            a\n        )[0],"},
      {"middle row starts with a closer", "f([\n    a\n], [\n    b\n])", kStay, ""},
      {"no content rows", "f(\n\n", kStay, ""},
      {"only a closing row", "f(\n)", kStay, ""},
      {"one row", "f(a)", kStay, ""},
      {"blank row keeps its whitespace",
       "[\n    a,\n   \n    b\n]",
       {TravelKind::kShift, 2, 2},
       "[\n      a,\n   \n      b\n  ]"},
      {"crlf rows", "f(\r\n    a\r\n  )", {TravelKind::kHang, 4, 4}, "f(\r\n        a\r\n    )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t target = c.plan.kind == TravelKind::kStay ? 8 : c.plan.column;
    TravelPlan plan = plan_hanging_rows(c.snippet, {}, target);
    EXPECT_EQ(plan.kind, c.plan.kind);
    if (plan.kind == TravelKind::kStay) continue;
    EXPECT_EQ(plan.delta, c.plan.delta);
    EXPECT_EQ(plan.column, c.plan.column);
    EXPECT_EQ(apply_row_travel(c.snippet, plan, {}), c.applied);
  }
}

TEST(ApplyRowTravel, StringRowsTabsAndNegativeShifts) {
  // Rows 1 and 2 continue a triple-quoted string: copied byte for byte and not measured.
  const std::string snippet = "f('''\n\tx  \n''',\n  b)";
  const bool string_rows[] = {false, true, true, false};
  EXPECT_EQ(min_continuation_indent(snippet, string_rows), 2u);
  EXPECT_EQ(apply_row_travel(snippet, {TravelKind::kShift, 0, 3}, string_rows),
            "f('''\n\tx  \n''',\n     b)");

  // A tab counts one character and is rewritten as spaces.
  EXPECT_EQ(indent_chars("\t\f x"), 3u);
  EXPECT_EQ(apply_row_travel("f(a,\n\tb)", {TravelKind::kShift, 0, 3}, {}), "f(a,\n    b)");
  // A negative shift beyond the indentation floors at column 0.
  EXPECT_EQ(apply_row_travel("f(a,\n  b,\n      c)", {TravelKind::kShift, 0, -4}, {}), "f(a,\nb,\n  c)");
  EXPECT_EQ(apply_row_travel("", {TravelKind::kShift, 0, 4}, {}), "");
  EXPECT_EQ(min_continuation_indent("f(a)", {}), std::nullopt);
}

TEST(PlanRowTravel, ByWhereTheRowsStand) {
  struct Case {
    const char* name;
    std::string source;
    std::string snippet_start;  // the snippet runs from here to the end of the first statement's value
    TravelTarget target;        // origin filled in from snippet_start
    TravelPlan plan;
  };
  const std::vector<Case> cases = {
      // Rows 6 columns right of the anchor's column 4: kept relative to the anchor.
      {"relative to the anchor",
       "x = f(a,\n      b)\n",
       "f(",
       {.column = 10, .indent = 0},
       {TravelKind::kShift, 0, 6}},
      // A byte-order mark on the first line is not a column.
      {"byte-order mark",
       "\xEF\xBB\xBFx = f(a,\n      b)\n",
       "f(",
       {.column = 10, .indent = 0},
       {TravelKind::kShift, 0, 6}},
      // Rows four columns in from the anchor's line, opener at the row's end: a hanging block.
      {"hanging from the line",
       "x = f(\n    a\n  )\n",
       "f(",
       {.column = 12, .indent = 8},
       {TravelKind::kHang, 8, 8}},
      // Rows at or left of the origin's column, no hanging shape: to the receiving indentation.
      {"left of the origin", "x = f(a,\nb)\n", "f(", {.column = 12, .indent = 8}, {TravelKind::kShift, 0, 8}},
      {"one row", "x = f(a)\n", "f(", {.column = 12, .indent = 8}, kStay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    const syntax::Expr& value = *ctx.module().body[0]->as<syntax::StmtAssign>().value;
    uint32_t start = value.range.start;
    ASSERT_EQ(ctx.text().substr(start, c.snippet_start.size()), c.snippet_start);
    TravelTarget target = c.target;
    target.origin = start;
    std::string_view snippet = ctx.text().substr(start, value.range.end - start);
    EXPECT_EQ(plan_row_travel(ctx, snippet, {}, start, target), c.plan);
  }
}

TEST(TravelSpan, MovesRowsButNotStrings) {
  source::SourceContext ctx = parse_or_die("x = f('''\n  a\n''',\n      b)\n");
  const syntax::Expr& value = *ctx.module().body[0]->as<syntax::StmtAssign>().value;
  edit::SpanText moved =
      travel_span(ctx, value.range.start, value.range.end, {.column = 8, .indent = 4, .origin = 4});
  ASSERT_TRUE(!moved.is_view());
  EXPECT_EQ(moved.text(), "f('''\n  a\n''',\n          b)");

  edit::SpanText kept =
      travel_span(ctx, value.range.start, value.range.end, {.column = 4, .indent = 0, .origin = 4});
  EXPECT_FALSE(!kept.is_view());
  EXPECT_EQ(kept.text(), ctx.text().substr(value.range.start, value.range.end - value.range.start));

  EXPECT_TRUE(syntax::any_over_expr(
      value, [&](const syntax::Expr& e) { return has_multiline_string_part(ctx.text(), e); }));
  source::SourceContext flat = parse_or_die("x = f('a' 'b', b'c', f'{y}')\n");
  const syntax::Expr& flat_value = *flat.module().body[0]->as<syntax::StmtAssign>().value;
  EXPECT_FALSE(syntax::any_over_expr(
      flat_value, [&](const syntax::Expr& e) { return has_multiline_string_part(flat.text(), e); }));
  source::SourceContext joined = parse_or_die("x = ('a'\n     f'''{y}\n''')\n");
  const syntax::Expr& joined_value = *joined.module().body[0]->as<syntax::StmtAssign>().value;
  EXPECT_TRUE(has_multiline_string_part(joined.text(), joined_value));
}

}  // namespace
}  // namespace velin::primitives::travel
