// align-imports: the `import` keywords of one-line `from` imports on directly following lines,
// and the `as` keywords of one-line single-name `import ... as ...` statements, stand in one
// column; an import that cannot share a column keeps its spacing.
//
//   from os import path                   ->   from os              import path
//   from collections.abc import Mapping        from collections.abc import Mapping
#pragma once

#include <vector>

#include "rule_base/rule.h"
#include "source/source_context.h"

namespace velin::rules::align_imports {

class AlignImports final : public RuleBase<AlignImports, RuleId::kAlignImports> {
 public:
  using RuleBase::RuleBase;

  /// One fix per run of imports whose spacing changes, in source order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::align_imports
