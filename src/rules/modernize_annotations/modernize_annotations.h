// modernize-annotations: for a target of 3.9 and later the generic aliases `List`, `Dict`, `Set`,
// `FrozenSet`, `Tuple` and `Type` of `typing` (or `typing_extensions`) become the builtins; for
// 3.10 and later `Union[A, B]` and `Optional[X]` become `A | B` and `X | None`. Annotations and
// runtime expressions alike, but only through names that module-level imports bind and that
// resolve, at the very place they are read, to those imports. The imports stay, used or not: a
// module-level import is an attribute other modules may read (prune-inert-imports reports one
// left unreferenced, with its deletion as an unsafe fix).
//
//   from typing import List, Optional           from typing import List, Optional
//   x: List[int]                          ->    x: list[int]
//   y: Optional[str] = None                     y: str | None = None
#pragma once

#include <vector>

#include "rules/rule/rule.h"

namespace velin::rules::modernize_annotations {

class ModernizeAnnotations final : public RuleBase<ModernizeAnnotations, RuleId::kModernizeAnnotations> {
 public:
  using RuleBase::RuleBase;

  /// One fix per rewritten expression in walk order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::modernize_annotations
