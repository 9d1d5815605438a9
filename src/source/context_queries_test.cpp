#include "source/context_queries.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "syntax/visitor.h"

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

// The listed docstrings are `collect_docstrings`' over the module, built once per model; a
// tree built again lists them again from the new nodes.
TEST(ContextQueries, DefinitionDocstringsListOnceAndFollowTheTree) {
  SourceContext ctx = parsed(
      "\"\"\"Module.\"\"\"\n"
      "def f():\n"
      "    \"\"\"F.\"\"\"\n"
      "    class C:\n"
      "        'C.'\n"
      "if x:\n"
      "    def g():\n"
      "        \"a\" \"b\"\n"
      "    def h():\n"
      "        \"\"\"H.\"\"\"\n");
  std::vector<DefinitionDocstring> expected;
  collect_docstrings(statements_of(ctx.module().body), expected);
  ASSERT_EQ(expected.size(), 3u);
  const auto same = [](const std::vector<DefinitionDocstring>& a, const std::vector<DefinitionDocstring>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
      return x.definition == y.definition && x.literal == y.literal;
    });
  };
  const std::vector<DefinitionDocstring>& listed = definition_docstrings(ctx);
  EXPECT_TRUE(same(listed, expected));
  EXPECT_EQ(&definition_docstrings(ctx), &listed);

  // A rebuild frees the old tree, so the first docstring's range is read before it.
  const syntax::TextRange first_range = expected.front().literal->range;
  for (SourceContext::Rebuild rebuild : {SourceContext::Rebuild::kCopy, SourceContext::Rebuild::kParse}) {
    ctx.compact_tree(rebuild);
    EXPECT_EQ(ctx.lazy_tables().definition_docstrings.get(), nullptr);
    std::vector<DefinitionDocstring> rebuilt;
    collect_docstrings(statements_of(ctx.module().body), rebuilt);
    EXPECT_TRUE(same(definition_docstrings(ctx), rebuilt));
    EXPECT_EQ(definition_docstrings(ctx).front().literal->range, first_range);
  }
}

TEST(ContextQueries, ParenthesizedRangeAgreesWithTheTokens) {
  // Expressions after blanks, tabs, form feeds, line breaks, comments, a byte-order mark and
  // other tokens, parenthesized or not: the range answered from the text before an expression
  // is the one the tokens give.
  const char* const texts[] = {
      "x = ((a))\ny = b\n",
      "x =\t( b )\nf( a,\x0c(c) )\n",
      "x = (  # c\n    a)\n",
      "x = \\\n    (a)\n",
      "\xEF\xBB\xBFx = (a)\n",
      "z = [ (c), d ][(0)]\n",
      "w = f'{(a)}' + (lambda: (b))()\n",
  };
  struct Collect : syntax::SourceOrderVisitor<Collect> {
    std::vector<std::pair<const syntax::Expr*, ParenParent>> found;
    ParenParent parent;
    void visit_stmt(const syntax::Stmt& s) {
      parent = ParenParent::of(s);
      walk_stmt(s);
    }
    void visit_expr(const syntax::Expr& e) {
      found.emplace_back(&e, parent);
      walk_expr(e);
    }
  };
  for (const char* text : texts) {
    SourceContext ctx = parsed(text);
    Collect collect;
    for (const syntax::Stmt* s : ctx.module().body) collect.visit_stmt(*s);
    ASSERT_FALSE(collect.found.empty()) << text;
    for (const auto& [expr, parent] : collect.found) {
      EXPECT_EQ(parenthesized_range(ctx, *expr, parent),
                parenthesized_range(ctx.tokens(), paren_starts(ctx), expr->range, parent))
          << text << " at " << expr->range.start;
    }
  }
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
