/*
 * Parses small Python snippets, cuts their statement lists into blocks and checks the byte offsets
 * against marker texts looked up in the same snippet. split_blocks takes a third offset: 0 for a
 * module body, the enclosing def's start for a function body. blocks_hull runs on the same input
 * and must agree with the first block's start and the last block's end. The last test needs no
 * parse and feeds raw text to member_tail_end.
 */
#include "primitives/orderer/blocks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::orderer {
namespace {

using Parsed = source::testing::ParsedFixture;

// Each case names the expected block of every top-level statement by the texts it starts at and
// ends after ("" for the end: the statement's own start; an end text "^x" ends before x).
struct Case {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> blocks;
  // Cell boundaries as byte offsets into `text`; empty for a plain module. In {0, 17, 24} the
  // second cell opens at 17, exactly where `y = 2` begins, so the comment at 6 lies in the first
  // cell and cannot lead that statement. In {0, 19, 42} the indented comment opens the second
  // cell, out of the def's reach.
  std::vector<uint32_t> cells = {};
};

// In "x = 1; y = 2" the needle "^y = 2" gives 7, so the block takes the semicolon and the space,
// while a plain "x = 1" gives 5.
uint32_t locate_end(const Parsed& p, const std::string& needle) {
  if (needle.starts_with("^")) return p.at(needle.substr(1));
  return p.after(needle);
}

TEST(OrdererBlocks, SplitBlocks) {
  const Case cases[] = {
      {"semicolon cuts the first block before the second statement", "x = 1; y = 2\n",
       {{"x = 1", "^y = 2"}, {"y = 2", "y = 2"}}},
      {"a comment indented like the next statement travels with its blank line",
       "x = 1\n"
       "# about y\n"
       "\n"
       "y = 2\n",
       {{"x = 1", "x = 1"}, {"# about y", "y = 2"}}},
      {"only the lines directly above the first statement lead it",
       "# header\n"
       "\n"
       "# about x\n"
       "x = 1\n",
       {{"# about x", "x = 1"}}},
      {"a divider stays in the gap", "x = 1\n# ---------\ny = 2\n", {{"x = 1", "x = 1"}, {"y = 2", "y = 2"}}},
      {"a directive stays in the gap", "x = 1\n# noqa: E501\ny = 2\n", {{"x = 1", "x = 1"}, {"y = 2", "y = 2"}}},
      {"a deeper comment after a simple statement trails it",
       "x = 1\n"
       "  # deeper\n"
       "y = 2\n",
       {{"x = 1", "# deeper"}, {"y = 2", "y = 2"}}},
      {"body-depth comments after a def belong to it",
       "def f():\n"
       "    pass\n"
       "    # tail\n"
       "# about x\n"
       "x = 1\n",
       {{"def f", "# tail"}, {"# about x", "x = 1"}}},
      {"a last statement takes a trailing comment", "x = 1\ny = 2  # c\n", {{"x = 1", "x = 1"}, {"y = 2", "# c"}}},
      {"a last statement stops before a semicolon", "x = 1\ny = 2;\n", {{"x = 1", "x = 1"}, {"y = 2", "y = 2"}}},
      {"a byte-order mark: the first line starts at 3", "\xEF\xBB\xBF# c\nx = 1\n", {{"# c", "x = 1"}}},
      {"notebook cells bound every block",
       "x = 1\n"
       "# about y\n"
       "\n"
       "y = 2\n"
       "\n",
       {{"x = 1", "x = 1"}, {"y = 2", "y = 2"}},
       {0, 17, 24}},
      {"no trailing comment run crosses a cell",
       "def f():\n"
       "    pass\n"
       "\n"
       "    # next cell\n"
       "x = 1\n"
       "\n",
       {{"def f", "pass"}, {"x = 1", "x = 1"}},
       {0, 19, 42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.text, c.cells);
    std::vector<Block> blocks = split_blocks(p.view(), p.body(), 0);
    // Ends the test on a count mismatch, because the lines below index both lists in step and call
    // front() and back(), which need at least one block.
    ASSERT_EQ(blocks.size(), c.blocks.size());
    EXPECT_EQ(blocks_hull(p.view(), p.body(), 0), (Block{blocks.front().start, blocks.back().end}));
    for (size_t i = 0; i < blocks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(blocks[i].start, p.at(c.blocks[i].first));
      EXPECT_EQ(blocks[i].end, locate_end(p, c.blocks[i].second));
    }
  }
}

// The comment's indent of 2 lies between the def's 0 and the body's 4, so neither statement takes
// it: the first block is 9 to 18, the second starts at 31, and the comment line sits between them.
// Both starts include their line's indentation.
TEST(OrdererBlocks, ShallowerCommentStaysInTheGap) {
  Parsed p(
      "def f():\n"
      "    x = 1\n"
      "  # shallow\n"
      "    y = 2\n");
  const auto& def = p.body()[0]->as<syntax::StmtFunctionDef>();
  std::vector<Block> blocks = split_blocks(p.view(), source::statements_of(def.body), def.range.start);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], (Block{p.at("    x = 1"), p.after("x = 1")}));
  EXPECT_EQ(blocks[1].start, p.at("    y = 2"));
}

TEST(OrdererBlocks, HullOfNestedBodies) {
  // The hull is the first block's start and the last block's end, whatever the comments around.
  const char* const texts[] = {
      "def f():\n    x = 1\n  # shallow\n    y = 2\n",
      "# c\ndef f(): x = 1; y = 2\n",
      "def f():\n    # lead\n    x = 1\n    # trail\n\n# next\ndef g():\n    y = 2  # c\n",
      "def f():\n    # --------\n    x = 1\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Parsed p(text);
    for (const syntax::Stmt* statement : p.body()) {
      const auto& def = statement->as<syntax::StmtFunctionDef>();
      const source::Statements body = source::statements_of(def.body);
      const std::vector<Block> blocks = split_blocks(p.view(), body, def.range.start);
      EXPECT_EQ(blocks_hull(p.view(), body, def.range.start), (Block{blocks.front().start, blocks.back().end}));
    }
  }
}

TEST(OrdererBlocks, FirstStatementAfterItsHeaderLine) {
  // A body on its header's line starts at the statement itself, never at the header's line.
  Parsed p("# c\ndef f(): x = 1; y = 2\n");
  const auto& def = p.body()[0]->as<syntax::StmtFunctionDef>();
  std::vector<Block> blocks = split_blocks(p.view(), source::statements_of(def.body), def.range.start);
  ASSERT_EQ(blocks.size(), 2u);
  // Offsets 13 to 20: the first block runs past the semicolon and the space, up to the second.
  EXPECT_EQ(blocks[0], (Block{p.at("x = 1"), p.at("y = 2")}));
  EXPECT_EQ(blocks[1].start, p.at("y = 2"));
}

// Offset 1 is the end of the one-character member `a`. The tail takes a comma, the blanks around
// it and a comment, but stops at a line break or another token: "a,  # note" ends at 10, "a;b" at
// 1.
TEST(OrdererBlocks, MemberTailEnd) {
  struct TailCase {
    const char* text;
    const char* expected_end;  // the tail ends before this text; "" for the text's end
  };
  const TailCase cases[] = {
      {"a,  # note\nb", "\nb"},
      {"a,  \n", "\n"},
      {"a;b", ";b"},
      {"a\t,", ""},
      {"a", ""},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view text = c.text;
    const size_t expected = *c.expected_end ? text.find(c.expected_end) : text.size();
    EXPECT_EQ(member_tail_end(text, 1), expected);
  }
}

}  // namespace
}  // namespace velin::primitives::orderer
