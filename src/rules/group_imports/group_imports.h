// group-imports: each run of consecutive import statements is put into group order — `from
// __future__` imports, plain imports of outside packages, `from` imports of outside packages,
// then first-party and relative imports. Whole statements move with their leading comments;
// the order inside a group is kept, nothing is sorted by name and no blank line is inserted.
//
//   from a import b           import z
//   import z             ->   import y
//   import y                  from a import b
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::group_imports {

class GroupImports final : public RuleBase<GroupImports, RuleId::kGroupImports> {
 public:
  using RuleBase::RuleBase;

  /// One fix per regrouped run, each holding one narrowed edit, in source order of the walk.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::group_imports
