#include "source/context_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velin::source {
namespace {

SourceContext parsed(std::string text, CellBoundaries cells = {}) {
  SourceKind kind = cells.empty() ? SourceKind::kPython : SourceKind::kNotebook;
  auto ctx = parse_source(std::move(text), "<source>", kind, std::move(cells));
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

TEST(ContextQueries, ParenStartsSlotAndParenthesizedRange) {
  SourceContext ctx = parsed("x = ((a))\ny = b\n");
  const syntax::Stmt& assign = *ctx.module().body[0];
  const syntax::Expr& value = *assign.as<syntax::StmtAssign>().value;
  EXPECT_EQ(parenthesized_range(ctx, value, ParenParent::of(assign)), TextRange(4, 9));
  EXPECT_NE(ctx.lazy_tables().paren_starts.get(), nullptr);
  EXPECT_EQ(&paren_starts(ctx), ctx.lazy_tables().paren_starts.get());
  const syntax::Stmt& other = *ctx.module().body[1];
  const syntax::Expr& b = *other.as<syntax::StmtAssign>().value;
  EXPECT_EQ(parenthesized_range(ctx, b, ParenParent::of(other)), b.range);
}

TEST(ContextQueries, ForwardToTheModel) {
  SourceContext ctx = parsed(
      "x = 1\n"
      "\n"
      "\n"
      "y = '''a\n"
      "b'''  # c\n");
  const auto y = static_cast<uint32_t>(ctx.text().find("y = "));
  const auto b = static_cast<uint32_t>(ctx.text().find("b'''"));
  EXPECT_EQ(leading_blank_lines(ctx, y), TextRange(6, y));
  EXPECT_EQ(string_continuation_lines(ctx, 0, b), (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(code_width_before_comment(ctx, b, 30), 4u);
  EXPECT_TRUE(cell_boundary_is_clean(ctx, 0));
  EXPECT_EQ(top_level_statements(ctx).size(), 2u);
}

TEST(ContextQueries, NotebookCells) {
  // Cell 0: "x = 1\n" + separator; cell 1: "y = 2\n" + separator.
  SourceContext ctx = parsed("x = 1\n\ny = 2\n\n", {0, 7, 14});
  EXPECT_EQ(cell_full_lines_range(ctx, 0, 5), TextRange(0, 6));
  EXPECT_EQ(leading_blank_lines(ctx, 7), std::nullopt);
  EXPECT_TRUE(cell_boundary_is_clean(ctx, 1));
}

}  // namespace
}  // namespace velin::source
