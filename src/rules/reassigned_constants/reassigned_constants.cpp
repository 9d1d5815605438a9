/*
 * Reports module-level names written in SCREAMING_CASE that are bound more than once or changed by
 * an augmented assignment. `lint` walks the name assignments of the module body and puts each to
 * `is_reassigned_constant`, which combines the spelling, the allow list and the assigned value
 * with what the binding table knows about the name. It only reports and offers no fix.
 */
#include "rules/reassigned_constants/reassigned_constants.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "primitives/comments/comments.h"
#include "primitives/walk/name_assignments.h"
#include "source/source_context.h"

namespace velin::rules::reassigned_constants {
namespace {

using namespace syntax;

// Matched on the last name of the callee alone, so `TypeVar(...)` and `typing.TypeVar(...)` both
// count, whatever the name is bound to.
constexpr std::array<std::string_view, 4> kTypeFactories = {"NewType", "TypeVar", "ParamSpec",
                                                            "TypeAliasType"};

/// True for a call of a plain name or an attribute named like a typing factory.
bool is_type_factory_call(const Expr* value) {
  if (value == nullptr || !value->is<ExprCall>()) return false;
  const Expr& callee = *value->as<ExprCall>().func;
  std::string_view name;
  if (callee.is<ExprName>()) name = callee.as<ExprName>().id.view();
  else if (callee.is<ExprAttribute>()) name = callee.as<ExprAttribute>().attr.view();
  else return false;
  return std::ranges::find(kTypeFactories, name) != kTypeFactories.end();
}

diagnostics::Diagnostic reassigned_constant_finding(const Stmt& statement, const ExprName& target) {
  return diagnostics::Diagnostic{
      .message = fmt::format(
          "Module-level `{}` is SCREAMING_CASE but reassigned. Rename it to lowercase or keep it write-once",
          target.id.view()),
      .rule = RuleId::kReassignedConstants,
      .range = statement.range,
      .severity = diagnostics::Severity::kLint};
}

}  // namespace

// The value test looks at this one assignment, not at the whole binding. If a name is first given
// a `NewType` call and later a number, the first assignment is exempt and the second can still be
// reported.
bool is_reassigned_constant(const std::set<std::string>& allow,
                            const primitives::binding::BindingTable& table, const ExprName& target,
                            const Expr* value) {
  std::string_view name = target.id.view();
  if (!primitives::comments::is_upper_snake_name(name)) return false;
  if (allow.contains(std::string(name))) return false;
  if (is_type_factory_call(value)) return false;
  const primitives::binding::Binding* binding = table.module_binding(name);
  if (binding == nullptr) return false;
  // An augmented assignment is enough by itself, whatever the number of definitions.
  return binding->definitions.size() > 1 ||
         binding->has_kind(primitives::binding::BindingKind::kAugmentedAssignment);
}

std::vector<diagnostics::Diagnostic> ReassignedConstants::lint(const source::SourceContext& source) const {
  std::vector<diagnostics::Diagnostic> findings;
  const auto& table = primitives::binding::carried_bindings(source);
  // Each assignment is judged separately, so a constant assigned twice gets a finding at both
  // places, the first included.
  for (const auto& assignment : primitives::walk::collect_name_assignments(source.module().body)) {
    if (is_reassigned_constant(settings().allow, table, *assignment.target, assignment.value)) {
      findings.push_back(reassigned_constant_finding(*assignment.statement, *assignment.target));
    }
  }
  return findings;
}

}  // namespace velin::rules::reassigned_constants
