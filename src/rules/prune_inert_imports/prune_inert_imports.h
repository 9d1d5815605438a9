// prune-inert-imports: removes a module-level import that repeats an earlier import of the
// same thing under the same name, and reports, with advice and an unsafe fix that deletes it,
// every unreferenced import and an inert `from __future__ import annotations`: a module-level
// import is an attribute other modules may read, and importing it may run code the program
// relies on, so only a person may delete one.
//
//   import os                     import os
//   import sys              ->    import sys
//   import os
//                                 x = sys.argv    (finding: `os` is imported and never referenced)
//   x = sys.argv
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::prune_inert_imports {

class PruneInertImports final : public RuleBase<PruneInertImports, RuleId::kPruneInertImports> {
 public:
  using RuleBase::RuleBase;

  /// The plan's drops (repeats only), carried out by the shared import-drop primitive.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
  /// One finding per reported alias, with the advice for a package `__init__`, a gathering
  /// module or any other module, each with the alias's deletion as an unsafe fix.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::prune_inert_imports
