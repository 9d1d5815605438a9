// reflow-signatures: every function signature laid out against the line budget. A signature
// broken over lines without need is joined back onto one row; one that does not fit, or that
// has more parameters than max-params, gets one parameter per row. The markers "/" and "*" take
// rows of their own; the return annotation follows ")" on the closing row, as written. A
// signature with a comment between its parentheses is left alone.
//
//   def f(alpha,                 def f(alpha, beta):
//         beta):            ->
//
//   def f(a, b, c, d, e):   ->   def f(
//                                    a,
//                                    b,
//                                    c,
//                                    d,
//                                    e
//                                ):
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::reflow_signatures {

class ReflowSignatures final : public RuleBase<ReflowSignatures, RuleId::kReflowSignatures> {
 public:
  using RuleBase::RuleBase;

  /// One fix per rewritten signature, in the order the definitions are found (pre-order).
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::reflow_signatures
