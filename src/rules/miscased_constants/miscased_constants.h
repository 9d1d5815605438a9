// miscased-constants: a module-level name bound once to a value that runs no code reads as a
// constant, and constants are written in SCREAMING_CASE. The finding offers the renamed target
// as a display-only fix; other uses of the name are left to the reader.
//
//   maxRetries = 3        <- "Module constant `maxRetries` is not SCREAMING_CASE" (MAX_RETRIES)
//   logger = get_logger() <- a call: not a constant
//   Alias = dict[str, int]  <- a type alias: not a constant
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "primitives/binding/type_tests.h"
#include "primitives/walk/name_assignments.h"
#include "rule_base/rule.h"

namespace velin::rules::miscased_constants {

/// What the constant test reads for one source: the module's name assignments, its binding
/// table and the last value each assigned name received (the alias map of the type test).
struct ConstantScan {
  const std::vector<primitives::walk::NameAssignment>& assignments;
  const primitives::binding::BindingTable& table;
  primitives::binding::ModuleValues module_values;
};

/// True when `assignment` binds a name that should be SCREAMING_CASE: two characters or more,
/// no leading "_", not SCREAMING_CASE yet, bound once and never updated in place, not annotated
/// `TypeAlias`, not allowed by the pattern, not a type alias, and given a value that is no
/// lambda and runs no code.
bool is_constant_binding(const MiscasedConstantsSettings& settings, ConstantScan& scan,
                         const primitives::walk::NameAssignment& assignment);

/// The SCREAMING_CASE form of `name`: pieces split at every character that is neither a letter
/// nor a number, each piece cut into words at lower-to-upper steps and before the last capital
/// of a capital run that precedes a lower-case letter, every word fully upper-cased, the words
/// joined with "_". `maxSize` → MAX_SIZE, `XMLParser` → XML_PARSER, `ab2Cd` → AB2_CD.
std::string screaming_case(std::string_view name);

class MiscasedConstants final : public RuleBase<MiscasedConstants, RuleId::kMiscasedConstants> {
 public:
  using RuleBase::RuleBase;

  /// One finding per constant binding not in SCREAMING_CASE, in source order, on the target,
  /// with the renamed target as a display-only fix. Notebooks give none.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::miscased_constants
