// Notebook cells cut the trailing comments of align-comments; the golden cases cover the rest.
#include "rules/align_comments/align_comments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "source/reparse/reparse_testing.h"

namespace velin::rules::align_comments {
namespace {

using source::reparse::testing::parse_or_die;

/// The text with every fix's edits applied (the fixes of one rule never overlap).
std::string applied(std::string text, const std::vector<diagnostics::Fix>& fixes) {
  std::vector<diagnostics::Edit> edits;
  for (const auto& fix : fixes) edits.insert(edits.end(), fix.edits.begin(), fix.edits.end());
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.range.start > b.range.start; });
  for (const auto& e : edits) text.replace(e.range.start, e.range.length(), std::string(e.content_text()));
  return text;
}

TEST(AlignComments, NotebookCellsAlignSeparately) {
  const std::string text = "x = 1  # a\nlonger = 2  # b\nyy = 3  # c\nlongest_of_all = 4  # d\n";
  const uint32_t second_cell = static_cast<uint32_t>(text.find("yy"));
  auto rule = AlignComments::from_config(config::Config{});
  // As a script, the four lines form one group (within max-shift of 16, one column).
  EXPECT_EQ(applied(text, rule->rewrite(parse_or_die(text))),
            "x = 1               # a\nlonger = 2          # b\nyy = 3              # c\nlongest_of_all = 4  # d\n");
  // In two cells, each cell's pair takes its own column.
  auto notebook = parse_or_die(text, source::SourceKind::kNotebook, {0, second_cell});
  EXPECT_EQ(applied(text, rule->rewrite(notebook)),
            "x = 1       # a\nlonger = 2  # b\nyy = 3              # c\nlongest_of_all = 4  # d\n");
}

}  // namespace
}  // namespace velin::rules::align_comments
