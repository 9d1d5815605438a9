// reassigned-constants: a SCREAMING_CASE module name promises a value written once. Each
// assignment statement of such a name that the module binds more than once, or updates in
// place, is reported; the reader decides between a lowercase name and a single assignment.
//
//   MAX = 1      <- reported
//   MAX = 2      <- reported
//   T = TypeVar("T")  <- type-variable factories are exempt
#pragma once

#include <set>
#include <string>
#include <vector>

#include "primitives/binding/binding_table.h"
#include "rule_base/rule.h"

namespace velin::rules::reassigned_constants {

/// True when `target` is SCREAMING_CASE, not in `allow`, not bound from a `NewType`, `TypeVar`,
/// `ParamSpec` or `TypeAliasType` call, and bound by the module more than once or updated with an
/// augmented assignment. `value` is null for an annotated name without a value.
bool is_reassigned_constant(const std::set<std::string>& allow,
                            const primitives::binding::BindingTable& table, const syntax::ExprName& target,
                            const syntax::Expr* value);

class ReassignedConstants final : public RuleBase<ReassignedConstants, RuleId::kReassignedConstants> {
 public:
  using RuleBase::RuleBase;

  /// One finding per qualifying assignment statement, in source order, over the whole statement.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::reassigned_constants
