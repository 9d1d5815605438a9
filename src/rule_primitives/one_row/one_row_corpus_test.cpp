// Over a sample of the standard library of the local Python interpreter: every one-row text,
// spliced in place of the expression it was rendered for, parses to the same tree; and every
// multi-line expression moved to another column by row travel keeps its tree (string contents
// included). VELIN_FULL_CORPUS=1 takes every file.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "primitives/travel/travel.h"
#include "rule_primitives/one_row/one_row.h"
#include "source/reparse/reparse_testing.h"
#include "support/testing/stdlib_sample.h"
#include "syntax/comparable.h"
#include "syntax/parser.h"
#include "syntax/visitor.h"

namespace velin::primitives::one_row {
namespace {

/// True when the whole module, with `range` replaced by `replacement`, parses to the same tree.
bool module_keeps_its_tree(const source::SourceContext& ctx, syntax::TextRange range,
                           std::string_view replacement) {
  std::string text(ctx.text());
  text.replace(range.start, range.end - range.start, replacement);
  auto parsed = syntax::parse_module(text);
  if (!parsed.has_value()) return false;
  const syntax::List<syntax::Stmt*>& before = ctx.module().body;
  const syntax::List<syntax::Stmt*>& after = parsed->module->body;
  if (before.size() != after.size()) return false;
  for (uint32_t i = 0; i < before.size(); ++i) {
    if (!syntax::comparable_equal(*before[i], *after[i])) return false;
  }
  return true;
}

class MultilineExpressions : public syntax::SourceOrderVisitor<MultilineExpressions> {
 public:
  explicit MultilineExpressions(std::string_view text) : text_(text) {}
  std::vector<const syntax::Expr*> found;
  void visit_expr(const syntax::Expr& expr) {
    if (expr.range.slice(text_).find_first_of("\r\n") != std::string_view::npos) found.push_back(&expr);
    walk_expr(expr);
  }

 private:
  std::string_view text_;
};

TEST(OneRowCorpus, RenderingsAndTravelKeepTheTree) {
  const velin::testing::StdlibSample sample =
      velin::testing::stdlib_sample("../../syntax/oracle/stdlib_sample.py", 12);
  ASSERT_FALSE(sample.root.empty())
      << "no python3 on PATH: the standard-library corpus is required for this test";
  std::mt19937 random(26);
  size_t rendered = 0;
  size_t moved = 0;
  for (const std::string& path : sample.files) {
    SCOPED_TRACE(path);
    source::SourceContext ctx = source::reparse::testing::parse_or_die(velin::testing::read_file(path));
    MultilineExpressions walk(ctx.text());
    walk.visit_body(ctx.module().body);
    const OneRowRenderer renderer{rules::OneRowSettings{.code_line_length = 88}, ctx};
    // A spread of at most 20 expressions per file keeps the whole-module reparses affordable.
    const size_t step = walk.found.size() / 20 + 1;
    for (size_t i = 0; i < walk.found.size(); i += step) {
      const syntax::Expr* expr = walk.found[i];
      const syntax::TextRange range = expr->range;
      if (std::optional<edit::SpanText> text = one_row_text(renderer, *expr, range.start, range.end, false)) {
        ++rendered;
        EXPECT_TRUE(module_keeps_its_tree(ctx, range, text->text())) << range.slice(ctx.text()) << "\n->\n"
                                                                     << text->text();
      }
      const travel::TravelTarget target{
          .column = random() % 60, .indent = random() % 40, .origin = range.start};
      edit::SpanText travelled = travel::travel_span(ctx, range.start, range.end, target);
      if (!travelled.is_view()) {
        ++moved;
        EXPECT_TRUE(module_keeps_its_tree(ctx, range, travelled.text()))
            << range.slice(ctx.text()) << "\n->\n"
            << travelled.text();
      }
    }
  }
  EXPECT_GT(rendered, 0u);
  EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace velin::primitives::one_row
