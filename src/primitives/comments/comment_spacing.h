// How far a trailing comment will move once the rules that settle comment spacing have run.
#pragma once

#include <cstdint>
#include <string_view>

#include "primitives/comments/settling.h"
#include "source/source_context.h"
#include "source/suppression/suppressions.h"
#include "syntax/text_range.h"

namespace velin::primitives::comments {

/// The signed number of columns by which the trailing comment [cs, ce) moves left once comment
/// spacing is normalized (negative: it moves right). The gap [gs, ge) before the comment counts
/// as two columns where the gap rule applies (only widened to two where only the opener rule
/// does), unless it equals `reference`, which the caller accounts for itself; the blank after
/// the '#' marks counts as one (none for a comment of marks only) where the opener rule applies.
/// A rule applies when it is set and not suppressed over the comment's full line.
///
///   x = 1 #note   ->   x = 1  # note      shift -2
int64_t comment_spacing_shift(std::string_view text, const suppression::Suppressions& suppressions,
                              const Settling& rules, syntax::TextRange comment, syntax::TextRange gap,
                              syntax::TextRange reference);

/// The same over a source model and its suppression map.
inline int64_t comment_spacing_shift(const source::SourceContext& ctx, const Settling& rules,
                                     syntax::TextRange comment, syntax::TextRange gap,
                                     syntax::TextRange reference) {
  return comment_spacing_shift(ctx.text(), ctx.suppressions(), rules, comment, gap, reference);
}

}  // namespace velin::primitives::comments
