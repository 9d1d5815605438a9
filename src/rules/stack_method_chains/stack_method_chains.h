// stack-method-chains: a chain of method calls with more links than max-links, or one that runs
// past the line budget, becomes a parenthesized stack with one link per row. The links hang under
// the receiver when it is narrow enough (max-shift); otherwise the receiver takes a row of its
// own. The whole work is the per-file "chains" analysis, which line-overflow reads as well.
//
//   result = query.filter(a).order_by(b).limit(c)   ->   result = (
//                                                            query.filter(a)
//                                                                 .order_by(b)
//                                                                 .limit(c)
//                                                        )
#pragma once

#include <vector>

#include "rule_base/rule.h"
#include "source/forecasters.h"

namespace velin::rules::stack_method_chains {

class StackMethodChains final : public RuleBase<StackMethodChains, RuleId::kStackMethodChains> {
 public:
  using RuleBase::RuleBase;

  /// The fixes of the "chains" analysis, one per stacked chain, in start order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

/// Puts the fixes of the "chains" analysis into `table` as the forecast line-overflow reads.
void add_forecasters(source::Forecasters& table);

}  // namespace velin::rules::stack_method_chains
