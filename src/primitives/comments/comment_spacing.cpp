/*
 * Adds up what a trailing comment's gap and the blank after its marks would lose, in display
 * columns, under the rules set and not suppressed on its line.
 */
#include "primitives/comments/comment_spacing.h"

#include <algorithm>

#include "source/display_width.h"
#include "source/line_queries.h"
#include "source/lines.h"

namespace velin::primitives::comments {

int64_t comment_spacing_shift(std::string_view text, const suppression::Suppressions& suppressions,
                              const Settling& rules, syntax::TextRange comment, syntax::TextRange gap,
                              syntax::TextRange reference) {
  const syntax::TextRange line = source::full_line_range(text, comment.start);
  auto active = [&](const std::optional<rules::RuleId>& id) {
    if (!id) return false;
    return suppressions.vetoes_nothing() ||
           !suppression::is_suppressed(suppressions, line.start, line.end, *id);
  };
  const bool opener_active = active(rules.opener);

  int64_t g = 0;
  if (gap != reference) {
    const auto w = static_cast<int64_t>(source::display_width(gap.slice(text)));
    if (active(rules.gap)) {
      g = w - 2;
    } else if (rules.opener && opener_active) {
      // Without the gap rule a gap can only grow: one column gives min(1 - 2, 0) = -1, while five
      // give min(3, 0) = 0.
      g = std::min<int64_t>(w - 2, 0);
    }
  }

  int64_t m = 0;
  if (opener_active) {
    if (auto marks = source::comment_marker_gap(text, comment.start, comment.end, false)) {
      // For "#note" the width is 0 and text follows, so this is 0 - 1 = -1.
      m = static_cast<int64_t>(source::display_width(marks->gap.slice(text))) - (marks->has_text ? 1 : 0);
    }
  }
  return g + m;
}

}  // namespace velin::primitives::comments
