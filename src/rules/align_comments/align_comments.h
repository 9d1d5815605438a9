// align-comments: the '#' of the trailing comments of directly following lines stand in one
// column, two spaces after the widest code; a trailing comment that cannot share a column stands
// exactly two spaces after its code.
//
//   x = 1  # one           ->   x = 1       # one
//   longer = 2  # two           longer = 2  # two
#pragma once

#include <vector>

#include "rule_base/rule.h"
#include "source/source_context.h"
#include "syntax/text_range.h"

namespace velin::rules::align_comments {

/// The comments of `ctx` that have code before them on their line (a byte-order mark does not
/// count), in source order; comments inside an f-string's replacement field are left out, since
/// the blank before them may belong to a `{x=}` debug text the program prints.
std::vector<syntax::TextRange> trailing_comments(const source::SourceContext& ctx);

class AlignComments final : public RuleBase<AlignComments, RuleId::kAlignComments> {
 public:
  using RuleBase::RuleBase;

  /// One fix per group of trailing comments whose spacing changes, in source order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::align_comments
