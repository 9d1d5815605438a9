// restated-types: a type written in a docstring entry when the code already annotates the same
// name, under an Args-like header of a function whose signature annotates the parameter, or
// under Attributes: of a class whose body annotates the attribute. Reports only.
//
//   def f(x: int):
//       """Sum.
//
//       Args:
//           x (int): the value.     <- "`x` restates a type the signature already annotates"
//       """
#pragma once

#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"
#include "source/source_context.h"

namespace velin::rules::restated_types {

class RestatedTypes final : public RuleBase<RestatedTypes, RuleId::kRestatedTypes> {
 public:
  using RuleBase::RuleBase;

  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::restated_types
