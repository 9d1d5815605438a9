/*
 * Compares stacked rows with literal text, and checks rejoin edits by their effect: each source is
 * parsed, the edits for the assigned value are applied to it, and the resulting string is
 * compared. A call that must keep its layout is therefore a case whose expected text equals its
 * source.
 */
#include "rule_primitives/layout/pack.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::layout {
namespace {

using source::reparse::testing::parse_or_die;

// With indent 4 the rows stand at column 8 and the closer at column 4.
TEST(StackedRows, IndentAndLineEnding) {
  const std::vector<std::string> rows = {"a", ".b()"};
  EXPECT_EQ(stacked_rows(rows, 4, source::LineEnding::kLf), "(\n        a\n        .b()\n    )");
  EXPECT_EQ(stacked_rows(rows, 0, source::LineEnding::kLf), "(\n    a\n    .b()\n)");
  EXPECT_EQ(stacked_rows(rows, 0, source::LineEnding::kCrLf), "(\r\n    a\r\n    .b()\r\n)");
}

/// The value of `x = ...` with every rejoin edit applied.
std::string rejoined(const std::string& source, const rules::RejoinSettings& rejoin) {
  source::SourceContext ctx = parse_or_die(source);
  const syntax::Expr& value = *ctx.module().body[0]->as<syntax::StmtAssign>().value;
  std::vector<edit::Edit> edits = rejoin_call_edits(ctx, rejoin, value);
  // The result is copied into a string because `ctx`, whose text the span may view, ends with this
  // function.
  return std::string(edit::apply_edits_to_span(ctx.text(), value.range.start, value.range.end, edits).text());
}

TEST(RejoinCallEdits, Table) {
  rules::RejoinSettings off;
  // Under these settings the two positional arguments of `f(a, b)` make the call keywordable, so
  // the visitor leaves it alone; under `off` the same source is rejoined.
  rules::RejoinSettings keyword_form;
  keyword_form.closes = true;
  keyword_form.cap = 1;
  struct Case {
    const char* name;
    std::string source;
    const rules::RejoinSettings* rejoin;
    std::string expected;
  };
  // The cases point at the two settings objects above, which must outlive the loop.
  const std::vector<Case> cases = {
      {"broken after the first argument", "x = f(a,\n      b)\n", &off, "f(a, b)"},
      {"exploded call kept", "x = f(\n    a,\n)\n", &off, "f(\n    a,\n)"},
      {"commented call kept", "x = f(a,  # note\n      b)\n", &off, "f(a,  # note\n      b)"},
      {"call without arguments kept", "x = f(\n)\n", &off, "f(\n)"},
      {"keyword value rejoined", "x = f(k=g(a,\n          b), c=1)\n", &off, "f(k=g(a, b), c=1)"},
      {"inner call of a rejoined call", "x = f(a, g(b,\n   c),\n      d)\n", &off, "f(a, g(b, c), d)"},
      {"double-star argument's call rejoined", "x = f(a, **g(b,\n   c))\n", &off, "f(a, **g(b, c))"},
      {"double-star argument with spaces kept", "x = f(a, ** g(b,\n   c))\n", &off, "f(a, ** g(b, c))"},
      {"keywordable call left to reflow-calls", "x = f(a,\n      b)\n", &keyword_form, "f(a,\n      b)"},
      {"positional and keywords by position", "x = f(k=1,\n      *a)\n", &off, "f(k=1, *a)"},
      {"one line", "x = f(a,  b)\n", &off, "f(a,  b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rejoined(c.source, *c.rejoin), c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::layout
