#include "layout/seating.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/pending/pending_edits.h"
#include "source/reparse/reparse_testing.h"

namespace velin::layout {
namespace {

using source::reparse::testing::parse_or_die;

ReflowCallsSettings settings(Count budget, bool closes) {
  ReflowCallsSettings s;
  s.one_row.code_line_length = budget;
  s.one_row.rejoin = RejoinSettings{.cap = 3, .closes = closes};
  s.signatures.code_line_length = budget;
  s.signatures.max_params = 4;
  s.signatures.one_row = s.one_row;
  return s;
}

/// The text after the planner's edits.
std::string planned(const source::SourceContext& ctx, const ReflowCallsSettings& s) {
  std::vector<Edit> edits = plan_call_reflows(s, ctx, SeatingQuery{}, nullptr);
  return std::string(primitives::edit::apply_edits_to_span(ctx.text(), 0, static_cast<uint32_t>(ctx.text().size()), edits)
                         .text());
}

TEST(PlanCallReflows, Table) {
  struct Case {
    const char* name;
    std::string source;
    Count budget;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"join", "result = compute(alpha,\n                 beta)\n", 88, "result = compute(alpha, beta)\n"},
      {"max-args keyword form", "f(a=1, b=2, c=3, d=4)\n", 88,
       "f(\n    a=1,\n    b=2,\n    c=3,\n    d=4\n)\n"},
      {"three fit", "f(a=1, b=2, c=3)\n", 88, "f(a=1, b=2, c=3)\n"},
      {"keyword conversion",
       "def f(alpha, beta):\n    pass\nresult = f(first_value_here, second_value_here)\n", 40,
       "def f(alpha, beta):\n    pass\nresult = f(\n    alpha=first_value_here,\n    "
       "beta=second_value_here\n)\n"},
      {"positional-only",
       "def f(alpha, /, beta):\n    pass\nresult = f(first_value_here, second_value_here)\n", 40,
       "def f(alpha, /, beta):\n    pass\nresult = f(\n    first_value_here,\n    second_value_here\n)\n"},
      {"unknown callee", "result = f(first_value_here, second_value_here)\n", 40,
       "result = f(\n    first_value_here,\n    second_value_here\n)\n"},
      {"exploded kept", "f(\n    a,\n    b\n)\n", 88, "f(\n    a,\n    b\n)\n"},
      // reflow-signatures lays out a signature of more than 4 parameters: the calls among its
      // parameters move with them and are left alone, the body's are seated.
      {"reshaped signature's parameters left alone",
       "def f(a, b, c, d, e=g(x,\n                      y)):\n    return h(x,\n             y)\n", 88,
       "def f(a, b, c, d, e=g(x,\n                      y)):\n    return h(x, y)\n"},
      {"parameters of a signature kept on one row seated", "def f(a, e=g(x,\n             y)):\n    pass\n",
       88, "def f(a, e=g(x, y)):\n    pass\n"},
      {"trailing comma kept", "result = f(first_value_here, second_value_here,)\n", 40,
       "result = f(\n    first_value_here,\n    second_value_here,\n)\n"},
      {"trailing comma before a line break", "result = f(first_value_here, second_value_here,\n)\n", 40,
       "result = f(\n    first_value_here,\n    second_value_here,\n)\n"},
      {"a comma closing the last argument's own list is not the list's",
       "result = f(first_value_here, g(second_value,))\n", 40,
       "result = f(\n    first_value_here,\n    g(second_value,)\n)\n"},
      {"comment: outer kept, inner joined", "x = f(a,  # note\n      g(b,\n        c))\n", 88,
       "x = f(a,  # note\n      g(b, c))\n"},
      {"multi-line string rows kept",
       "x = function_name(first_argument, '''a\n  b''', third_argument_here)\n", 40,
       "x = function_name(\n    first_argument,\n    '''a\n  b''',\n    third_argument_here\n)\n"},
      {"hanging argument",
       "x = outer_function(inner(\n    alpha_value,\n    beta_value,\n), second_argument)\n", 30,
       "x = outer_function(\n    inner(\n        alpha_value,\n        beta_value,\n    ),\n    "
       "second_argument\n)\n"},
      {"f-string field untouched", "x = f'{g(a,\n      b)}'\n", 88, "x = f'{g(a,\n      b)}'\n"},
      // A row that fits as written is passed by unless a call on it takes keywords: the call
      // around one is laid out too.
      {"keyword call inside a fitting row", "g(f(a=1, b=2, c=3, d=4))\n", 88,
       "g(\n    f(\n        a=1,\n        b=2,\n        c=3,\n        d=4\n    )\n)\n"},
      {"wide text measured by characters", "f('\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9', b)\n", 20,
       "f('\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9', b)\n"},
      {"wide text past the budget", "f('\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9', b)\n", 14,
       "f(\n    '\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9',\n    b\n)\n"},
      // Text beyond plain ASCII before the list on its row: the row is measured by characters.
      {"wide text before the list measured by characters", "s = '\u00e9\u00e9\u00e9\u00e9' + f(a, b)\n", 20,
       "s = '\u00e9\u00e9\u00e9\u00e9' + f(a, b)\n"},
      {"wide text before the list past the budget", "s = '\u00e9\u00e9\u00e9\u00e9' + f(a, b)\n", 19,
       "s = '\u00e9\u00e9\u00e9\u00e9' + f(\n    a,\n    b\n)\n"},
      {"crlf rows", "result = f(first_value_here, second_value_here)\r\n", 40,
       "result = f(\r\n    first_value_here,\r\n    second_value_here\r\n)\r\n"},
      {"a parenthesized yield keeps its parentheses",
       "def g():\n    x = ffff((yield aaaaaaaaaaaa), bbbbbbbbbbbbbbbbbbb)\n", 40,
       "def g():\n    x = ffff(\n        (yield aaaaaaaaaaaa),\n        bbbbbbbbbbbbbbbbbbb\n    )\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    EXPECT_EQ(planned(ctx, settings(c.budget, true)), c.expected);
    // The rule's whole-file plan is the same edits whether or not a reader built the "seating"
    // analysis first, under these settings or others.
    const std::vector<Edit> own = plan_call_reflows(settings(c.budget, true), ctx, SeatingQuery{}, nullptr);
    EXPECT_EQ(whole_file_call_reflows(settings(c.budget, true), ctx), own);
    source::SourceContext seated = parse_or_die(c.source);
    (void)carried_seating(seated, settings(c.budget, true));
    EXPECT_EQ(whole_file_call_reflows(settings(c.budget, true), seated), own);
    source::SourceContext other = parse_or_die(c.source);
    (void)carried_seating(other, settings(c.budget + 1, false));
    EXPECT_EQ(whole_file_call_reflows(settings(c.budget, true), other), own);
  }
}

TEST(PlanCallReflows, TheArgumentSortedLastIsMeasuredWithoutAComma) {
  // The rows keep the source order; alphabetize-siblings puts `d` last later, so the `b` row
  // (exactly the budget wide) is measured with a comma after it and its call no longer fits.
  // The callees are plain definitions of the file: keywords are sorted only for those.
  struct Case {
    const char* name;
    std::string source;
    std::string unsorted;
    std::string sorted;
  };
  const std::string keyword_row = "    b=lambda: g(xxxx, yyyy)";
  const std::vector<Case> cases = {
      {"keyword form", "f(d=1, c=2, a=3, b=lambda: g(xxxx, yyyy))\n",
       "f(\n    d=1,\n    c=2,\n    a=3,\n" + keyword_row + "\n)\n",
       "f(\n    d=1,\n    c=2,\n    a=3,\n    b=lambda: g(\n        xxxx,\n        yyyy\n    )\n)\n"},
      {"one argument per row", "h(x, d=1, b=lambda: g(xxxx, yyyy))\n",
       "h(\n    x,\n    d=1,\n" + keyword_row + "\n)\n",
       "h(\n    x,\n    d=1,\n    b=lambda: g(\n        xxxx,\n        yyyy\n    )\n)\n"},
  };
  const std::string defs = "def f(a, b, c, d):\n    pass\n\n\ndef h(*args, d, b):\n    pass\n\n\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReflowCallsSettings s = settings(27, true);
    EXPECT_EQ(planned(parse_or_die(defs + c.source), s), defs + c.unsorted);
    s.reorders = Reorders{.enabled = true, .sort_dict_keys = true, .sort_dunder_lists = true};
    EXPECT_EQ(planned(parse_or_die(defs + c.source), s), defs + c.sorted);
  }
}

TEST(PlanCallReflows, ReshapedSignaturesAreLeftToReflowSignatures) {
  // Five parameters: reflow-signatures explodes the signature, and the call in a default with it.
  source::SourceContext ctx = parse_or_die("def f(a=g(b,\n        c), d=1, e=2, h=3, i=4): pass\n");
  EXPECT_EQ(planned(ctx, settings(88, true)), ctx.text());
}

// The planner asks for the "columns" analysis only once a seater measures a row: a file with
// no call builds none.
TEST(PlanCallReflows, AsksForTheColumnsOnlyWhenItMeasuresARow) {
  struct Case {
    const char* source;
    bool closes;
    bool builds;
  };
  const Case cases[] = {
      {"x = 1\n", true, false},
      {"import os\nclass C:\n    y: int = 2\n", true, false},
      {"x = g(a)\n", false, false},          // no list to rejoin: the statement is passed by
      {"x = g(a)\n", true, true},            // the list's row is measured with its reserved shift
      {"x = g(a,\n      b)\n", true, true},  // a list over rows is laid out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    source::SourceContext ctx = parse_or_die(c.source);
    (void)plan_call_reflows(settings(88, c.closes), ctx, SeatingQuery{}, nullptr);
    EXPECT_EQ(static_cast<bool>(source::peek_facet<primitives::reserve::ReservedColumns>(ctx)), c.builds);
  }
}

/// Puts a stand-in "fstrings" analysis into the model's slot: prefer-fstring will rewrite `range`.
void pend_fstring(const source::SourceContext& ctx, const ReflowCallsSettings& s, TextRange range, std::string text) {
  primitives::pending::FstringsAnalysis analysis;
  analysis.edits.push_back(Edit::replacement(range, std::move(text)));
  ASSERT_TRUE(source::put_facet(ctx, s.fstrings, std::move(analysis)));
}

TEST(Seating, RecordsKeptFstringRewritesWithReflowCallsOff) {
  source::SourceContext ctx = parse_or_die("x = '{}'.format(g(a,\n                  b))\n");
  const ReflowCallsSettings s = settings(88, false);
  const auto value = ctx.module().body[0]->as<syntax::StmtAssign>().value->range;
  pend_fstring(ctx, s, value, "f'{g(a, b)}'");
  EXPECT_EQ(plan_call_reflows(s, ctx, SeatingQuery{}, nullptr).size(), 0u);
  const source::FacetRef<Seating> seating = carried_seating(ctx, s);
  ASSERT_EQ(seating->ranges.size(), 1u);
  EXPECT_EQ(seating->ranges[0], value);
  const uint32_t inner = static_cast<uint32_t>(ctx.text().find("g(a"));
  EXPECT_TRUE(seated_call_covers(s, ctx, inner, value.end - 1));
  EXPECT_FALSE(seated_call_covers(s, ctx, 0, 1));
}

TEST(Seating, AnOverflowingRewriteIsLaidOutAndNotRecorded) {
  source::SourceContext ctx = parse_or_die("x = '{}'.format(g(a,\n                  b))\n");
  const ReflowCallsSettings s = settings(10, false);
  const auto value = ctx.module().body[0]->as<syntax::StmtAssign>().value->range;
  pend_fstring(ctx, s, value, "f'{g(a, b)}'");
  EXPECT_TRUE(carried_seating(ctx, s)->ranges.empty());
  EXPECT_FALSE(seated_call_covers(s, ctx, value.start, value.end));
}

TEST(Seating, NoPendingRewriteCoversNothing) {
  source::SourceContext ctx = parse_or_die("x = g(a)\n");
  EXPECT_FALSE(seated_call_covers(settings(88, true), ctx, 4, 8));
}

TEST(SeatingQuery, RendersOneCallAtAFixedPlace) {
  source::SourceContext ctx = parse_or_die("y = compute(alpha_value, beta_value)\n");
  const auto& call = ctx.module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprCall>();
  SeatingQuery query;
  query.kind = SeatingQuery::kRenderCall;
  query.span = call.range;
  query.fixed_base = 8;
  query.start_column = 30;  // the call will start far right: it no longer fits
  query.call = &call;
  SeatingCell cell;
  std::vector<Edit> edits = plan_call_reflows(settings(60, true), ctx, query, &cell);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(primitives::edit::apply_edits_to_span(ctx.text(), call.range.start, call.range.end, edits).text(),
            "compute(\n            alpha_value,\n            beta_value\n        )");
}

TEST(SeatingQuery, OneRowSpanKeptUpToTheBudget) {
  // A call on a one-row span seated at a fixed column stays as written while the column, the
  // span and the tail after it fit the budget, and is laid out one column past it. A call taking
  // keywords explodes whatever its width; text that is not plain ASCII is measured by characters.
  struct Case {
    const char* name;
    std::string source;
    uint64_t start_column;
    uint64_t extra_tail;
    bool kept;
  };
  const std::string call = "compute(alpha_value, beta_value)";  // 32 columns
  const std::vector<Case> cases = {
      {"fits to the last column", "y = " + call + "\n", 28, 0, true},
      {"one column past the budget", "y = " + call + "\n", 29, 0, false},
      {"the tail counts", "y = " + call + "\n", 20, 8, true},
      {"the tail past the budget", "y = " + call + "\n", 20, 9, false},
      {"a nested call fits with its outer one", "y = outer(compute(alpha, beta))\n", 33, 0, true},
      {"a nested call one column past", "y = outer(compute(alpha, beta))\n", 34, 0, false},
      {"keywords past the cap explode whatever the width", "y = g(a=1, b=2, c=3, d=4)\n", 0, 0, false},
      {"wide text measured by characters", "y = compute('\u00e9\u00e9\u00e9\u00e9', beta_value)\n", 33, 0,
       true},
      {"wide text one column past", "y = compute('\u00e9\u00e9\u00e9\u00e9', beta_value)\n", 34, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    const ReflowCallsSettings s = settings(60, true);
    const syntax::Expr& value = *ctx.module().body[0]->as<syntax::StmtAssign>().value;
    SeatingQuery query;
    query.kind = SeatingQuery::kVisitExpr;
    query.span = value.range;
    query.fixed_base = 0;
    query.start_column = c.start_column;
    query.extra_tail = c.extra_tail;
    query.expr = &value;
    EXPECT_EQ(plan_call_reflows(s, ctx, query, nullptr).empty(), c.kept);
  }
}

TEST(SeatMovedSpan, ReseatsCallsForTheNewColumn) {
  source::SourceContext ctx = parse_or_die("x = [compute(alpha_value, beta_value)]\n");
  const auto& list = ctx.module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprList>();
  const syntax::Expr& call = *list.elts[0];
  OneRowSettings one_row{.code_line_length = 40, .rejoin = RejoinSettings{.cap = 3, .closes = true}};
  primitives::edit::Forecast forecast;
  primitives::columns::ColumnsAnalysis columns;
  const SeatingContext shared{one_row, forecast, columns, ctx, {}, nullptr, {}};
  // Moved to its own row at indent 4 it fits; nothing to re-seat.
  EXPECT_FALSE(seat_moved_span(shared, call, call.range.start, call.range.end, {4, 4, call.range.start}, 1));
  // At column 20 it overflows and explodes under the new indentation.
  std::optional<std::string> moved = seat_moved_span(shared, call, call.range.start, call.range.end,
                                                     {20, 16, call.range.start}, 1);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, "compute(\n                    alpha_value,\n                    beta_value\n                )");
}

TEST(SeatMovedSpan, RowsMovedPastTheIndentationAreWrittenWhereTheyLand) {
  // A dict value on a row of its own, its second row aligned under its first, moves up after
  // its key: right by 16 columns, more than the entry's indentation of 4.
  source::SourceContext ctx = parse_or_die(
      "x = {\n    'key_that_is_long':\n        compute(alpha_value,\n                beta_value)}\n");
  const auto& dict = ctx.module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprDict>();
  const syntax::Expr& call = *dict.items[0].value;
  const uint32_t key = dict.items[0].key->range.start;
  OneRowSettings one_row{.code_line_length = 40, .rejoin = RejoinSettings{.cap = 3, .closes = true}};
  primitives::edit::Forecast forecast;
  primitives::columns::ColumnsAnalysis columns;
  const SeatingContext shared{one_row, forecast, columns, ctx, {}, nullptr, {}};
  struct Case {
    const char* name;
    uint64_t column;
    uint64_t indent;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"after the key", 24, 4, "compute(\n        alpha_value,\n        beta_value\n    )"},
      {"deeper entry", 28, 8, "compute(\n            alpha_value,\n            beta_value\n        )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> moved =
        seat_moved_span(shared, call, call.range.start, call.range.end, {c.column, c.indent, key}, 1);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, c.expected);
  }
}

TEST(SeatMovedSpan, RowsKeptFromTheSourceMoveAroundTheCallsWrittenInPlace) {
  // A parenthesized value under its key moves up after it, right by 16 columns: a call on its
  // first row is laid out at the entry's indentation, a call on a later row with that row, and
  // a row kept as written moves by the 16 columns.
  OneRowSettings one_row{.code_line_length = 40, .rejoin = RejoinSettings{.cap = 3, .closes = true}};
  primitives::edit::Forecast forecast;
  primitives::columns::ColumnsAnalysis columns;
  struct Case {
    const char* name;
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"call on the first row", "(compute(alpha_value, beta_value)\n         + other_value)",
       "(compute(\n        alpha_value,\n        beta_value\n    )\n                         + other_value)"},
      {"call on a later row", "(other_value\n         + compute(alpha_value, beta_value))",
       "(other_value\n                         + compute(\n                             alpha_value,\n"
       "                             beta_value\n                         ))"},
      {"nothing to lay out", "(other_value\n         + last_value)",
       "(other_value\n                         + last_value)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die("x = {\n    'key_that_is_long':\n        " + c.value + "}\n");
    const auto& dict = ctx.module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprDict>();
    const syntax::Expr& value = *dict.items[0].value;
    const SeatingContext shared{one_row, forecast, columns, ctx, {}, nullptr, {}};
    const uint32_t start = value.range.start - 1;  // the value's parentheses move with it
    const uint32_t end = value.range.end + 1;
    std::optional<std::string> moved =
        seat_moved_span(shared, value, start, end, {24, 4, dict.items[0].key->range.start}, 1);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, c.expected);
  }
}

TEST(SeatOrMoveSpan, IsTheSeatedTextElseTheTravelledSource) {
  OneRowSettings one_row{.code_line_length = 40, .rejoin = RejoinSettings{.cap = 3, .closes = true}};
  primitives::edit::Forecast forecast;
  primitives::columns::ColumnsAnalysis columns;
  struct Case {
    const char* name;
    std::string value;
    uint64_t column;
  };
  const std::vector<Case> cases = {
      {"a call laid out", "compute(alpha_value, beta_value)", 24},
      {"rows moved right", "(other_value\n         + last_value)", 24},
      {"rows moved left", "(other_value\n         + last_value)", 2},
      {"a hanging block", "[\n            alpha,\n            beta,\n        ]", 24},
      {"tabs kept where nothing moves", "(other_value\n\t + last_value)", 9},
      {"a multi-line string", "('''a\n  b'''\n         + last_value)", 24},
      {"one row", "other_value + last_value", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die("x = {\n    'key_that_is_long':\n        " + c.value + "}\n");
    const auto& dict = ctx.module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprDict>();
    const syntax::Expr& value = *dict.items[0].value;
    const SeatingContext shared{one_row, forecast, columns, ctx, {}, nullptr, {}};
    const uint32_t start = value.range.start;
    const uint32_t end = value.range.end;
    const primitives::travel::TravelTarget target{c.column, 4, dict.items[0].key->range.start};
    std::optional<std::string> seated = seat_moved_span(shared, value, start, end, target, 1);
    const std::string expected =
        seated ? *seated : std::move(primitives::travel::travel_span(ctx, start, end, target)).into_string();
    EXPECT_EQ(seat_or_move_span(shared, value, start, end, target, 1), expected);
  }
}

}  // namespace
}  // namespace velin::layout
