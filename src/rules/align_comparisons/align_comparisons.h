// align-comparisons: the comparison operators of an `and`/`or` written one comparison per line
// end in one column, so the right-hand operands start in one column.
//
//   if (                         if (
//       a == 1                       a           == 1
//       and bb < 2          ->       and bb       < 2
//       and ccc not in s             and ccc not in s
//   ):                           ):
#pragma once

#include <vector>

#include "rule_base/rule.h"
#include "source/source_context.h"

namespace velin::rules::align_comparisons {

class AlignComparisons final : public RuleBase<AlignComparisons, RuleId::kAlignComparisons> {
 public:
  using RuleBase::RuleBase;

  /// One fix per run of comparisons whose spacing changes, in the order the runs close.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::align_comparisons
