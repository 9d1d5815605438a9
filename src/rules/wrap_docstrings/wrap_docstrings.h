// wrap-docstrings: the running text of framed multi-line docstrings is refilled to the docstring
// budget: description paragraphs with the optimal-fit breaker, entry descriptions under a hanging
// indentation, the other lines under a header alone with first fit. Lists, fences, tables,
// directives, doctests and deeper-indented code stay byte for byte (rule_primitives/rewrap/walk.h).
//
//   """                                   """
//   Add the two values and                Add the two values and return the sum.
//   return the sum.                  ->   """
//   """
#pragma once

#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"
#include "source/source_context.h"

namespace velin::rules::wrap_docstrings {

class WrapDocstrings final : public RuleBase<WrapDocstrings, RuleId::kWrapDocstrings> {
 public:
  using RuleBase::RuleBase;

  /// One fix per docstring of the "rewraps" analysis that changes, in the analysis's order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::wrap_docstrings
