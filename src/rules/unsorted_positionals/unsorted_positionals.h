// unsorted-positionals: the positional fields of a dataclass-like class and the
// positional-or-keyword parameters of a function are never reordered by a rule, since moving them
// rebinds every positional call site. This lint reports such runs when they are out of the order
// a sort by (has a default, name) would give them, and leaves the fix to the author.
//
//   @dataclass
//   class P:
//       b: int      <- reported over both fields
//       a: int
//   def f(self, b, a): ...   <- reported on the parameter list
#pragma once

#include <vector>

#include "rule_base/rule.h"
#include "syntax/ast.h"

namespace velin::rules::unsorted_positionals {

/// Appends to `findings` one finding per unsorted positional run of `statements` and of every
/// nested body, in walk order (a definition's own finding before those inside it). Classes
/// carrying the keep directive are not checked themselves, but their bodies are.
void find_unsorted_positionals(const source::SourceContext& source, syntax::List<syntax::Stmt*> statements,
                               std::vector<diagnostics::Diagnostic>& findings);

class UnsortedPositionals final : public RuleBase<UnsortedPositionals, RuleId::kUnsortedPositionals> {
 public:
  using RuleBase::RuleBase;

  /// The findings of `find_unsorted_positionals` over the module body: the registry
  /// description as message, severity Lint, no fix.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::unsorted_positionals
