// strip-trailing-commas: the comma that stands last before the closer of a list, set or dict
// display, a call's argument list, a class's base list, a function's parameter list or a
// type-parameter list goes. Tuples, subscripts, `from`-import lists, `with` items, patterns and
// lambda parameters keep theirs: there the comma may carry meaning (a one-element tuple) or the
// construct has no closer of its own.
//
//   foo(a, b,)        ->   foo(a, b)
//   t = (1,)          ->   t = (1,)      (a tuple: unchanged)
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::strip_trailing_commas {

class StripTrailingCommas final : public RuleBase<StripTrailingCommas, RuleId::kStripTrailingCommas> {
 public:
  using RuleBase::RuleBase;

  /// One fix per deleted comma, each holding that single deletion, in the order of the walk.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::strip_trailing_commas
