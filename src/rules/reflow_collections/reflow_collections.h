// reflow-collections: collection displays laid out against the line budget. A display broken
// over lines without need is joined back onto one row; a multi-item dict, set, list or
// parenthesized tuple that does not fit on its row, or already stands across rows, is exploded:
// the opener ends its row, the elements follow one indentation step deeper (short atomic
// elements packed into balanced rows, everything else one per row), and the closer stands alone
// at the indentation of the display's first row.
//
//   x = [1,                x = [1, 2, 3]
//        2, 3]      ->
//
//   d = {"a": 1, "b": 2, "c": 3, "d": 4}   ->   d = {
//                                                   "a": 1,
//                                                   ...
//                                               }
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::reflow_collections {

class ReflowCollections final : public RuleBase<ReflowCollections, RuleId::kReflowCollections> {
 public:
  using RuleBase::RuleBase;

  /// One fix per rewritten display, in source order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::reflow_collections
