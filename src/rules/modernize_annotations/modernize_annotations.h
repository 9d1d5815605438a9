// modernize-annotations: for a target of 3.9 and later the generic aliases `List`, `Dict`, `Set`,
// `FrozenSet`, `Tuple` and `Type` of `typing` (or `typing_extensions`) become the builtins; for
// 3.10 and later `Union[A, B]` and `Optional[X]` become `A | B` and `X | None`. Annotations only
// (anything in a stub), and only through names that module-level imports bind and that resolve,
// at the very place they are read, to those imports.
//
// `format` rewrites only annotations Python never evaluates: under `from __future__ import
// annotations`, in a stub, a local variable's, or in the body of `if TYPE_CHECKING:`. Elsewhere
// the annotation's object is stored in `__annotations__` and read at run time, and no rewrite
// keeps it: `typing.List[int] != list[int]`, and `typing.Optional[int]`, though equal to
// `int | None`, has another type, repr and `typing.get_origin`. Those rewrites are reported
// with their fix marked unsafe.
//
// The imports stay, used or not: a module-level import is an attribute other modules may read.
// Where the rewrites `format` applies leave a typing import without a use, the rule reports it,
// with the rewrites and the import's removal (laid out as the later import rules lay imports
// out, `folds`) as one unsafe fix; prune-inert-imports reports it once the rewrites are made.
//
//   from __future__ import annotations
//   from typing import List, Optional           from typing import List, Optional
//   x: List[int]                          ->    x: list[int]
//   y: Optional[str] = None                     y: str | None = None
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::modernize_annotations {

class ModernizeAnnotations final : public RuleBase<ModernizeAnnotations, RuleId::kModernizeAnnotations> {
 public:
  using RuleBase::RuleBase;

  /// One fix per rewritten expression Python does not evaluate, in walk order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;

  /// The rewrites of evaluated annotations, and the typing imports the rewrites leave unused,
  /// each with an unsafe fix.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::modernize_annotations
