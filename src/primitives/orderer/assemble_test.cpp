#include "primitives/orderer/assemble.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::orderer {
namespace {

using Parsed = source::testing::ParsedFixture;

std::span<syntax::Expr* const> elements(const Parsed& p) {
  const auto& list = p.body()[0]->as<syntax::StmtExpr>().value->as<syntax::ExprList>().elts;
  return {list.items, list.size()};
}

TEST(OrdererAssemble, RenderSpan) {
  Parsed sorted("['a', 'b']\n");
  SpanRendering same = render_string_span(sorted.text, elements(sorted), {});
  EXPECT_TRUE(same.unchanged());
  EXPECT_EQ(same.range, syntax::TextRange(sorted.at("'a'"), sorted.after("'b'")));

  // Identity with a pending edit inside one member: the span is rendered all the same.
  const Edit pending = Edit::replacement(syntax::TextRange(sorted.at("a"), sorted.after("a")), "c");
  SpanRendering edited = render_string_span(sorted.text, elements(sorted), std::span(&pending, 1));
  EXPECT_FALSE(edited.unchanged());
  EXPECT_EQ(edited.text.text(), "'c', 'b'");

  Parsed unsorted("['b',  x, 'a']\n");
  SpanRendering moved = render_string_span(unsorted.text, elements(unsorted), {});
  EXPECT_EQ(moved.text.text(), "'a',  x, 'b'");

  KeyMap keys{{elements(unsorted)[1]->range.start, "a"}, {elements(unsorted)[2]->range.start, "b"}};
  EXPECT_TRUE(render_mapped_span(unsorted.text, elements(unsorted), keys, {}).unchanged());
}

TEST(OrdererAssemble, EditLists) {
  std::vector<Edit> edits = {Edit::insertion(1, "a"), Edit::insertion(5, "b"), Edit::deletion({8, 9})};
  insert_by_start(edits, Edit::insertion(5, "new"));
  ASSERT_EQ(edits.size(), 4u);
  EXPECT_EQ(edits[1].content_text(), "new");
  drop_edits_within(edits, 5, 9);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].content_text(), "a");
}

// The sort assembly of the module body of `p` under `order`, one edit list per chunk.
std::vector<std::vector<Edit>> assembled(const Parsed& p, const BlockOrder& order,
                                         std::span<const size_t> collapse = {}) {
  const std::vector<Block> blocks = split_blocks(p.view(), p.body(), 0);
  std::vector<edit::SpanText> texts;
  for (const Block& b : blocks) texts.push_back(edit::SpanText::view(std::string_view(p.text).substr(b.start, b.end - b.start)));
  const AssemblyPlan plan{blocks, order, texts};
  AssemblyCursor cursor;
  std::vector<std::vector<Edit>> chunks;
  while (auto chunk = assemble_sort_edits(cursor, p.view(), plan, collapse, "\n")) chunks.push_back(*chunk);
  return chunks;
}

TEST(OrdererAssemble, StatementSequences) {
  Parsed equal("x = 1\nx = 1\n");
  EXPECT_TRUE(assembled(equal, {1, 0}).empty());

  // A moved block that shares a head with the old slot text: only the middle changes.
  Parsed prefix("value_b = 2\nvalue_a = 1\n");
  auto chunks = assembled(prefix, {1, 0});
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].size(), 2u);
  EXPECT_EQ(chunks[0][0], Edit::replacement({6, 11}, "a = 1"));
  EXPECT_EQ(chunks[0][1], Edit::replacement({18, 23}, "b = 2"));

  const size_t collapse[] = {0};
  Parsed spaced("b = 2\n\n\na = 1\n");
  chunks = assembled(spaced, {1, 0}, collapse);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].size(), 3u);
  EXPECT_EQ(chunks[0][1], Edit::deletion({6, 8}));  // the gap "\n\n\n" narrowed to one break

  // Two cells, each with a move: two independent lists, no gap edit across the boundary.
  Parsed notebook("b = 2\na = 1\n\nd = 4\nc = 3\n\n", {0, 13, 26});
  chunks = assembled(notebook, {1, 0, 3, 2}, std::vector<size_t>{0, 1, 2});
  ASSERT_EQ(chunks.size(), 2u);
  for (const auto& chunk : chunks) {
    for (const Edit& e : chunk) EXPECT_TRUE(e.range.end <= 13 || e.range.start >= 13);
  }
}

}  // namespace
}  // namespace velin::primitives::orderer
