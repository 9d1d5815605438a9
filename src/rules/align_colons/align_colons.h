// align-colons: the colons of annotated assignments on directly following lines, the key colons
// of dict displays written one entry per line, the annotation colons of parameters written one
// per line and, inside docstrings, the types and colons of each section's entries stand in one
// column, one space after the widest head.
//
//   x: int = 1                x        : int = 1
//   long_name: str = "a"  ->  long_name: str = "a"
//
// A colon with no neighbour to align with is left to strip-stranded-padding.
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::align_colons {

class AlignColons final : public RuleBase<AlignColons, RuleId::kAlignColons> {
 public:
  using RuleBase::RuleBase;

  /// One fix per written run: the docstring sections first, then the code's colon runs in the
  /// order the collector closes them.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::align_colons
