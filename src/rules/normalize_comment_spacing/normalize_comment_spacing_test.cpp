// Block marking across notebook cells; the golden cases cover the rest.
#include "rules/normalize_comment_spacing/normalize_comment_spacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/reparse/reparse_testing.h"

namespace velin::rules::normalize_comment_spacing {
namespace {

using source::reparse::testing::parse_or_die;

TEST(MarkBlockComments, PairsOwnLineCommentsOfOneColumnWithinACell) {
  const std::string text = "# a\n#     b\nx = 1  # c\n# d\n  # e\n# f\n";
  EXPECT_EQ(mark_block_comments(parse_or_die(text)), (std::vector<bool>{true, true, false, false, false, false}));
  // A cell beginning at the second comment splits the pair.
  const uint32_t cell = static_cast<uint32_t>(text.find("#     b"));
  auto notebook = parse_or_die(text, source::SourceKind::kNotebook, {0, cell});
  EXPECT_EQ(mark_block_comments(notebook), (std::vector<bool>(6, false)));
  // Outside a block, the indented text after the marks loses its indentation.
  auto edits = normalize_comment_gap(notebook, notebook.comment_ranges()[1], false);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].content_text(), " ");
  EXPECT_TRUE(normalize_comment_gap(notebook, notebook.comment_ranges()[1], true).empty());
}

}  // namespace
}  // namespace velin::rules::normalize_comment_spacing
