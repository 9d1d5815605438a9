// reflow-calls: every call's argument list laid out against the line budget. A list broken over
// lines without need is joined back onto one row; one that does not fit, or that passes more
// arguments than max-args, is exploded one argument per row, in keyword form when every
// argument can be named (a module function whose parameters name its positional arguments).
//
//   result = compute(alpha,          result = compute(alpha, beta)
//                    beta)      ->
//
//   f(a=1, b=2, c=3, d=4)       ->   f(
//                                        a=1,
//                                        b=2,
//                                        c=3,
//                                        d=4
//                                    )
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::reflow_calls {

class ReflowCalls final : public RuleBase<ReflowCalls, RuleId::kReflowCalls> {
 public:
  using RuleBase::RuleBase;

  /// The whole-file plan, one fix per edit, in start order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::reflow_calls
