// alphabetize-siblings: puts siblings into a fixed order. The statements of every body sort
// below whatever they depend on (definitions, class members, runs of imports), and the member
// pass sorts the members of sequences inside one statement: keyword-only parameters, import names,
// `global`/`nonlocal` names, `__all__` items (`__slots__` and `del` keep their order), the elements
// of a set tested for membership, keyword-argument runs and dict entries looked up in place. A
// member whose value may run code keeps its place, and a sequence that cannot be rewritten without
// losing a comment, widening a line or changing what it means is left alone.
//
//   global b, a              ->   global a, b
//   f(x, c=1, b=2, a=3)      ->   f(x, a=3, b=2, c=1)
//   def b(): ... / def a():  ->   def a(): ... / def b(): ...
#pragma once

#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"

namespace velin::rules::alphabetize_siblings {

class AlphabetizeSiblings final : public RuleBase<AlphabetizeSiblings, RuleId::kAlphabetizeSiblings> {
 public:
  using RuleBase::RuleBase;

  /// The edits of every pass, in source order, outside suppressed regions; one fix per run of
  /// edits that no notebook cell boundary separates.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

/// `edits` sorted stably in the total order of edits, without those suppressed for this rule.
std::vector<diagnostics::Edit> pending_edits(const source::SourceContext& source,
                                             std::vector<diagnostics::Edit> edits);

/// `pending_edits`, grouped into one fix per notebook cell run.
std::vector<diagnostics::Fix> cell_fixes(const source::SourceContext& source,
                                         std::vector<diagnostics::Edit> edits);

/// Puts this rule's forecast into `table`: the sort side of the planned moves the "columns"
/// analysis forms its runs in (`planned_sort_ranges`).
void add_forecasters(source::Forecasters& table);

}  // namespace velin::rules::alphabetize_siblings
