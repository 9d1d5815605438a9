// prune-inert-imports: removes module-level imports that do nothing (a name nothing references,
// a repeat of an earlier import of the same thing under the same name, an inert
// `from __future__ import annotations`), and reports, with advice, the unreferenced imports a
// reader outside the file may still need (package `__init__`, a module that only gathers names).
//
//   import os                     import sys
//   import sys              ->
//                                 x = sys.argv
//   x = sys.argv
#pragma once

#include <vector>

#include "rules/rule/rule.h"

namespace velin::rules::prune_inert_imports {

class PruneInertImports final : public RuleBase<PruneInertImports, RuleId::kPruneInertImports> {
 public:
  using RuleBase::RuleBase;

  /// The plan's drops, carried out by the shared import-drop primitive.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
  /// One finding per reported alias, with the advice for a package `__init__` or a gathering
  /// module.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::prune_inert_imports
