/*
 * Checks signature measurement on definitions parsed from short Python sources. The table test
 * asks `measure_signature` and `one_row_as_written_fits` about the same definition with the same
 * measure, so the quick answer is checked against the full one. The second test walks a module
 * body holding nested definitions and compares the offsets `collect_reshaped_signatures` returns,
 * order included. Both build a `SignatureMeasure` from locals, with a default `Forecast`.
 */
#include "layout/signatures.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::layout {
namespace {

using source::reparse::testing::parse_or_die;

TEST(MeasureSignature, Table) {
  struct Case {
    const char* name;
    std::string source;  // the first statement is the definition
    std::optional<Count> max_params;
    Count budget;
    bool expands;
    SignatureForm::Kind kind;
    std::string text;  // for kOneRow
    // Rows that leave this out still assert something: the shortcut must answer false for them,
    // even where the full measurement finds a one-row form.
    bool as_written = false;  // one_row_as_written_fits: the form known without writing it
  };
  // The budget covers the whole row, not just the signature text: "def f" takes 5 columns and "(a,
  // b):" 7, so 12 fits and 11 does not. The wide-character row comes to 23 because its two
  // characters take 4 columns. The display row is 25 columns against a budget of 20, and keeps its
  // form only with `expands_literals` on.
  const std::vector<Case> cases = {
      {"five parameters over max-params", "def f(a, b, c, d, e): pass\n", 4, 88, false, SignatureForm::kNoOneRow, ""},
      {"five parameters without a cap", "def f(a, b, c, d, e): pass\n", std::nullopt, 88, false, SignatureForm::kOneRow,
       "(a, b, c, d, e):", true},
      {"markers do not count", "def f(a, /, b, *, c, d): pass\n", 4, 88, false, SignatureForm::kOneRow,
       "(a, /, b, *, c, d):", true},
      {"joined from several lines", "def f(a,\n      *args: int,\n      **kw) -> int: pass\n", 4, 88, false,
       SignatureForm::kOneRow, "(a, *args: int, **kw) -> int:", true},
      {"a comment between the parentheses", "def f(a,  # note\n      b): pass\n", 4, 88, false, SignatureForm::kSkip,
       ""},
      {"a row of exactly the budget", "def f(a, b): pass\n", 4, 12, false, SignatureForm::kOneRow, "(a, b):", true},
      {"one column over", "def f(a, b): pass\n", 4, 11, false, SignatureForm::kNoOneRow, ""},
      {"a display in the return annotation keeps the form", "def f(a) -> [aaaa, bbbb]: pass\n", 4, 20, true,
       SignatureForm::kOneRow, "(a) -> [aaaa, bbbb]:"},
      {"the same display in a default does not", "def f(a=[aaaa, bbbb]): pass\n", 4, 20, true,
       SignatureForm::kNoOneRow, ""},
      {"without explosions the display does not help", "def f(a) -> [aaaa, bbbb]: pass\n", 4, 20, false,
       SignatureForm::kNoOneRow, ""},
      {"spaces written are not the one-row text", "def f(a,b ,  c) -> int: pass\n", 4, 88, false,
       SignatureForm::kOneRow, "(a, b, c) -> int:", true},
      {"a bare star and defaults", "def f(a=1, *, b: int = 2, **kw): pass\n", 4, 88, false, SignatureForm::kOneRow,
       "(a=1, *, b: int = 2, **kw):", true},
      {"wide characters count two columns", "def f(a='\u4e2d\u6587') -> int: pass\n", 4, 23, false,
       SignatureForm::kOneRow, "(a='\u4e2d\u6587') -> int:", true},
      {"wide characters one column over", "def f(a='\u4e2d\u6587') -> int: pass\n", 4, 22, false,
       SignatureForm::kNoOneRow, ""},
      {"a broken annotation is written out", "def f(a: dict[str,\n             int]): pass\n", 4, 88, false,
       SignatureForm::kOneRow, "(a: dict[str, int]):"},
      {"a broken return annotation is written out", "def f(a) -> (int |\n              str): pass\n", 4, 88,
       false, SignatureForm::kOneRow, "(a) -> (int |\n              str):"},
      {"an empty parameter list", "def f() -> int: pass\n", 4, 88, false, SignatureForm::kOneRow, "() -> int:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    OneRowSettings one_row{.code_line_length = c.budget, .expands_literals = c.expands};
    primitives::edit::Forecast forecast;
    // The measure holds references to `one_row`, `forecast` and `ctx`, so these must be named
    // locals that outlive both measuring calls.
    const SignatureMeasure measure{c.max_params, one_row, forecast, ctx, c.budget};
    const auto& def = ctx.module().body[0]->as<syntax::StmtFunctionDef>();
    SignatureForm form = measure_signature(measure, def);
    EXPECT_EQ(form.kind, c.kind);
    // Only a one-row form has a text to compare; for the other kinds the kind alone is checked.
    if (c.kind == SignatureForm::kOneRow) {
      EXPECT_EQ(form.text, c.text);
    }
    EXPECT_EQ(one_row_as_written_fits(measure, def), c.as_written);
  }
}

TEST(CollectReshapedSignatures, AscendingEnclosingFirst) {
  source::SourceContext ctx = parse_or_die(
      "class C:\n"
      "    def outer(self, a, b, c, d):\n"
      "        def inner(a, b, c, d, e): pass\n"
      "def fits(a): pass\n"
      "if x:\n"
      "    def later(a, b, c, d, e): pass\n");
  OneRowSettings one_row{.code_line_length = 88};
  primitives::edit::Forecast forecast;
  // Each definition row here is far below 88 columns, so the cap of 4 alone decides. `outer` is
  // over it because `self` counts as its fifth parameter, while `fits` with one parameter stays
  // out.
  const SignatureMeasure measure{4, one_row, forecast, ctx, 88};
  const std::string_view text = ctx.text();
  // `inner` and `later` have the same parameter text, so `find` gives the offset of the first and
  // `rfind` that of the second. `outer` is listed before `inner`, which stands in its body.
  const std::vector<uint32_t> expected = {static_cast<uint32_t>(text.find("(self")),
                                          static_cast<uint32_t>(text.find("(a, b, c, d, e)")),
                                          static_cast<uint32_t>(text.rfind("(a, b, c, d, e)"))};
  EXPECT_EQ(collect_reshaped_signatures(measure, ctx.module().body), expected);
}

}  // namespace
}  // namespace velin::layout
