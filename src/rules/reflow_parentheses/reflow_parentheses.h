// reflow-parentheses: parentheses that change nothing go, and a parenthesized operator expression
// that runs past the line budget is laid out over rows inside its parentheses. The syntax tree
// never changes: every removal and every layout is re-parsed and compared first.
//
//   def g():                  def g():
//       return(value)   ->        return value
//   x = (a +
//        b)             ->    x = a + b
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::reflow_parentheses {

class ReflowParentheses final : public RuleBase<ReflowParentheses, RuleId::kReflowParentheses> {
 public:
  using RuleBase::RuleBase;

  /// One fix per removed pair (its two parentheses, the rows it joins and the rows it reseats
  /// stand or fall together) and one per laid-out expression.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::reflow_parentheses
