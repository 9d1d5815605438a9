// band-constants: module values gather into bands below the imports. Within each band (a stretch
// of imports, definitions and movable values inside one section) imports come first, sorted; then
// the values that may stand before the definitions; then the definitions in source order; then
// the values that need them; values sort by evaluation tier, subcategory and name. Blank lines
// are set between groups and between shared deeper tiers. Suites of module-level `if`, `for`,
// `while`, `with`, `match` and `try` statements are banded on their own; function and class
// bodies never. A statement that runs code, or any value whose move could change what the module
// does, keeps its place and ends the band around it.
//
//   import os            import os
//   X = 1          ->    import sys
//   import sys
//                        X = 1
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::band_constants {

class BandConstants final : public RuleBase<BandConstants, RuleId::kBandConstants> {
 public:
  using RuleBase::RuleBase;

  /// One fix per notebook cell chunk that changes (one for a plain file), in order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::band_constants
