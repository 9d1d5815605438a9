// normalize-comment-spacing: a trailing comment stands at least two spaces after its code, and one
// space separates a comment's '#' marks from its text.
//
//   x = 1# c          ->   x = 1  # c
//   #comment          ->   # comment
//   #!/usr/bin/env    ->   unchanged ("#!", "#'", "#:" and "#|" comments keep their form)
//
// Own-line comments on directly following lines that start in one column form a block, inside
// which text indented after "# " keeps its indentation.
#pragma once

#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"
#include "source/source_context.h"
#include "syntax/text_range.h"

namespace velin::rules::normalize_comment_spacing {

/// The edits that settle one comment's spacing, at most two and in this order: the whitespace
/// before the '#' of a trailing comment when it is zero or one character long (it becomes two
/// spaces), then the whitespace after the marks (one space before text, none at the comment's
/// end). `block` marks a comment of a block: one space already standing before text is then
/// never narrowed, so indented text in a comment block keeps its indentation.
std::vector<diagnostics::Edit> normalize_comment_gap(const source::SourceContext& ctx,
                                                     syntax::TextRange comment, bool block);

/// For every comment of `ctx` (in order), whether it is a block comment: an own-line comment
/// paired with its neighbour in the comment list, both own-line, the second on the line after the
/// first, both starting in one character column, and no notebook cell beginning between them.
std::vector<bool> mark_block_comments(const source::SourceContext& ctx);

class NormalizeCommentSpacing final
    : public RuleBase<NormalizeCommentSpacing, RuleId::kNormalizeCommentSpacing> {
 public:
  using RuleBase::RuleBase;

  /// One fix per comment whose spacing changes, in source order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::normalize_comment_spacing
