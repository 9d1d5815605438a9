/*
 * Checks the shift on one-line sources, first across rule sets with an empty suppression map, then
 * with both rules set and suppressed together or one at a time. The ranges passed in are byte
 * offsets into the line, with the comment ending before the newline.
 */
#include "primitives/comments/comment_spacing.h"

#include <gtest/gtest.h>

#include <string>

namespace velin::primitives::comments {
namespace {

using rules::RuleId;
using syntax::TextRange;

TEST(CommentSpacing, Shift) {
  const Settling opener_only{.gap = std::nullopt, .opener = RuleId::kNormalizeCommentSpacing};
  const Settling both{.gap = RuleId::kAlignComments, .opener = RuleId::kNormalizeCommentSpacing};
  const Settling none{};
  struct Case {
    const char* name;
    std::string text;  // one line: code, gap, comment
    Settling rules;
    bool gap_is_reference;
    int64_t expected;
  };
  // Under both rules the five-column gap gives 5 - 2 = 3, and three blanks after the mark give 3 -
  // 1 = 2.
  const Case cases[] = {
      {"opener only: one-space gap, no blank after the mark", "x = 1 #note\n", opener_only, false, -2},
      {"opener only: wide gap stays", "x = 1     # note\n", opener_only, false, 0},
      {"gap rule: wide gap shrinks to two", "x = 1     # note\n", both, false, 3},
      {"gap rule: blanks after the marks shrink to one", "x = 1  #   note\n", both, false, 2},
      {"marks only", "x = 1  ##\n", both, false, 0},
      {"gap equal to the reference", "x = 1     #note\n", both, true, -1},
      {"no rules", "x = 1 #note\n", none, false, 0},
      {"shebang-like opener is left alone", "x = 1  #!note\n", opener_only, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hash = static_cast<uint32_t>(c.text.find('#'));
    // The first '1' ends the code in each case, so the gap runs from offset 5 to the '#'.
    auto code_end = static_cast<uint32_t>(c.text.find('1') + 1);
    auto end = static_cast<uint32_t>(c.text.find('\n'));
    TextRange gap(code_end, hash);
    // The empty range at 0 differs from each gap, so the gap is counted.
    TextRange reference = c.gap_is_reference ? gap : TextRange(0, 0);
    suppression::Suppressions map;
    EXPECT_EQ(comment_spacing_shift(c.text, map, c.rules, TextRange(hash, end), gap, reference), c.expected);
  }
}

TEST(CommentSpacing, SuppressedRulesDoNotCount) {
  const std::string text = "x = 1 #note\n";
  suppression::Suppressions map;
  // The region covers the whole text, so neither rule is active and both parts of the sum stay 0.
  map.off_regions.push_back(TextRange(0, static_cast<uint32_t>(text.size())));
  const Settling both{.gap = RuleId::kAlignComments, .opener = RuleId::kNormalizeCommentSpacing};
  EXPECT_EQ(comment_spacing_shift(text, map, both, TextRange(6, 11), TextRange(5, 6), TextRange(0, 0)), 0);

  suppression::Suppressions skip_gap;
  suppression::RuleIdSet only_gap;
  only_gap.insert(RuleId::kAlignComments);
  // The skip spans all 12 bytes, newline included, but names one rule; the opener still gives -1
  // for the gap and -1 for the missing blank.
  skip_gap.rule_skips.push_back({TextRange(0, 12), only_gap});
  // The gap rule is suppressed: the opener widens the gap to two and spaces the text.
  EXPECT_EQ(comment_spacing_shift(text, skip_gap, both, TextRange(6, 11), TextRange(5, 6), TextRange(0, 0)), -2);
}

}  // namespace
}  // namespace velin::primitives::comments
