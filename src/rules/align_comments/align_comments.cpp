/*
 * Selects the comments that follow code on their line, splits them into groups and lets the
 * aligner write each group through one shared walker, whose collected edits become the fixes. A
 * file without such comments returns before a walker or any group is built.
 */
#include "rules/align_comments/align_comments.h"

#include <utility>

#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/aligner/walker.h"
#include "source/lines.h"
#include "source/token_queries.h"

namespace velin::rules::align_comments {

std::vector<syntax::TextRange> trailing_comments(const source::SourceContext& ctx) {
  std::string_view text = ctx.text();
  std::vector<syntax::TextRange> trailing;
  for (syntax::TextRange comment : ctx.comment_ranges()) {
    if (!source::is_own_line_offset(text, comment.start)) trailing.push_back(comment);
  }
  // Returns before the interpolated ranges are asked for, which only matter when there is a
  // comment to filter.
  if (trailing.empty()) return trailing;
  const std::vector<syntax::TextRange>& interpolated = ctx.interpolated_ranges();
  if (!interpolated.empty()) {
    // A depth above zero at the comment's start means it lies inside a replacement field.
    std::erase_if(trailing, [&](syntax::TextRange c) {
      return source::interpolation_depth_at(interpolated, c.start) > 0;
    });
  }
  return trailing;
}

std::vector<diagnostics::Fix> AlignComments::rewrite(const source::SourceContext& source) const {
  std::vector<syntax::TextRange> comments = trailing_comments(source);
  if (comments.empty()) return {};
  primitives::aligner::AlignWalker walker{
      .settings = settings().settings, .rule = RuleId::kAlignComments, .context = &source};
  primitives::aligner::CommentGroups groups(source, comments, settings().stranding, RuleId::kAlignComments);
  while (auto group = primitives::aligner::next_alignment_group(groups)) {
    primitives::aligner::align_run(walker, *group);
  }
  return primitives::aligner::take_fixes(walker);
}

}  // namespace velin::rules::align_comments
