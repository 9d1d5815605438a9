/*
 * Checks the plain split and the suppression-aware one on small Python texts. Each test parses its
 * text, splits the statements into blocks and compares the resulting half-open index ranges with
 * the expected ones.
 */
#include "primitives/sections/sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/context_queries.h"

namespace velin::primitives::sections {
namespace {

// The parse result is unwrapped without a check, so the test texts must be valid input.
source::SourceContext parsed_context(std::string text) {
  return std::move(source::parse_source(std::move(text), "<source>", source::SourceKind::kPython, {})).value();
}

TEST(Sections, SplitSections) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Section> expected;
    // Offsets of the cell boundaries, with the end of the text last. In the cell case `b = 2` and
    // two newlines take 7 bytes, so the second cell starts at 7 and the text ends at 14.
    std::vector<uint32_t> cells = {};
  };
  const Case cases[] = {
      {"a comment indented like the run travels: one section",
       "b = 2\n"
       "a = 1\n"
       "# note\n"
       "d = 4\n"
       "c = 3\n",
       {{0, 4}}},
      {"a divider splits",
       "b = 2\n"
       "a = 1\n"
       "# -------\n"
       "d = 4\n"
       "c = 3\n",
       {{0, 2}, {2, 4}}},
      {"a trailing comment never splits", "b = 2  # note\na = 1\n", {{0, 2}}},
      {"cells split", "b = 2\n\na = 1\n\n", {{0, 1}, {1, 2}}, {0, 7, 14}},
      {"one block, one section", "a = 1\n", {{0, 1}}},
      {"no block, no section", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parsed_context(c.text);
    source::SourceView view = source::view_of(ctx);
    // The cells are set by hand on the view, which is why this test calls the overload that takes
    // a view and not the one that takes a context.
    view.cells = c.cells;
    std::vector<orderer::Block> blocks = orderer::split_blocks(view, source::top_level_statements(ctx), 0);
    EXPECT_EQ(split_sections(view, blocks), c.expected);
  }
}

TEST(Sections, ShallowerCommentSplits) {
  // The comment is indented by 2 and the body by 4, so it stays in the gap and parts the two
  // statements.
  source::SourceContext ctx = parsed_context(
      "def f():\n"
      "    b = 2\n"
      "  # shallow\n"
      "    a = 1\n");
  const auto& def = source::top_level_statements(ctx)[0]->as<syntax::StmtFunctionDef>();
  std::vector<orderer::Block> blocks = orderer::split_blocks(ctx, source::statements_of(def.body), def.range.start);
  EXPECT_EQ(split_sections(ctx, blocks), (std::vector<Section>{{0, 1}, {1, 2}}));
}

TEST(Sections, SuppressedBlocksStandAlone) {
  source::SourceContext ctx = parsed_context(
      "b = 2\n"
      "# velin: off\n"
      "a = 1\n"
      "# velin: on\n"
      "d = 4\n"
      "c = 3\n");
  std::vector<orderer::Block> blocks = orderer::split_blocks(ctx, source::top_level_statements(ctx), 0);
  // The directives stay in the gaps and split already; the statement inside the off region and
  // the one whose block holds the "on" line start are sections of their own.
  EXPECT_EQ(collect_sections(ctx, blocks, RuleId::kGroupImports),
            (std::vector<Section>{{0, 1}, {1, 2}, {2, 4}}));

  // A trailing directive is no own-line comment, so the plain split keeps one section, [0, 3).
  // Only collect_sections sets block 1 apart, which leaves its neighbours alone as well.
  source::SourceContext skip = parsed_context(
      "b = 2\n"
      "a = 1  # velin: skip\n"
      "d = 4\n");
  // The blocks are split again because the old ones describe the previous text.
  blocks = orderer::split_blocks(skip, source::top_level_statements(skip), 0);
  EXPECT_EQ(split_sections(skip, blocks), (std::vector<Section>{{0, 3}}));
  EXPECT_EQ(collect_sections(skip, blocks, RuleId::kGroupImports),
            (std::vector<Section>{{0, 1}, {1, 2}, {2, 3}}));
}

}  // namespace
}  // namespace velin::primitives::sections
