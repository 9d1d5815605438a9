// normalize-comparisons: a single comparison is rewritten to state its test directly. A literal
// operand written first moves to the right (the operator mirrored; a constant-case name never
// moves, as it may hold any object whose own comparison methods would then run first), and a
// `not` in front of an `is` or `in` test folds into the operator. Each facet has its own switch.
// Chained comparisons are never touched. The lint reports an equality test against `True` or
// `False`, and an equality test against `None` whose value is only tested for truth (an `if` /
// `while` / `assert` test, a conditional or comprehension condition, through `and` / `or` /
// `not`), the latter with the identity test as an unsafe fix that `format` never applies: `==`
// runs the operand's `__eq__`, which a sentinel, an ORM column or an array may define otherwise.
//
//   42 == n          ->   n == 42
//   None == x        ->   x == None     (finding: compare with `is`, unsafe fix `x is None`)
//   A > x            ->   unchanged
//   not a in b       ->   a not in b
//   if x == True:    ->   (finding on `True`)
#pragma once

#include <cstdint>
#include <vector>

#include "rule_base/rule.h"
#include "syntax/ast.h"

namespace velin::rules::normalize_comparisons {

class NormalizeComparisons final : public RuleBase<NormalizeComparisons, RuleId::kNormalizeComparisons> {
 public:
  using RuleBase::RuleBase;

  /// One fix per rewritten comparison, in source order of the comparisons; a comparison nested
  /// inside an operand that moves is carried inside the outer comparison's fix.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;

  /// One finding per `==` / `!=` comparison with a `True` or `False` operand, and one per `==` /
  /// `!=` test against `None` tested for truth alone, with an unsafe fix to `is` / `is not`; none
  /// at all when the identity facet is off.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

/// How constant an operand looks: 2 for a literal (and displays and arithmetic made only of
/// literals), 1 for a constant-case name or attribute, 0 for anything else.
uint8_t constness_rank(const syntax::Expr& expr);

}  // namespace velin::rules::normalize_comparisons
