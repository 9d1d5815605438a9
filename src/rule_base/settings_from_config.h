// Deriving settings records from a configuration.
//
// Every builder reads the pipeline's working copy of the `Config`, in which each rule's `enabled`
// already holds whether the rule is selected (`--select` / `--ignore` applied), so "X is selected"
// below always means that effective flag. A rule's own keys are read whether or not the rule is
// selected. Budgets are the `Config` getters: code = `code-line-length`, docstring =
// `docstring-line-length`, import = `import-line-length` or the code budget when it is `false`,
// structured sections per `docstring-structured-policy`. Version gates hold only when
// `target-version` is set (the pipeline's 3.10 default plays no part here).
#pragma once

#include <optional>
#include <string_view>

#include "config/config.h"
#include "rule_base/rule_settings.h"
#include "rule_base/settings.h"

namespace velin::rules {

/// The record of rule `Id`, derived from the working copy `working`.
template <RuleId Id>
RuleSettings<Id> settings_from_config(const config::Config& working);

#define VELIN_RULE(cls, id, desc, keeps, preserves) \
  template <>                                       \
  cls##Settings settings_from_config<RuleId::k##cls>(const config::Config& working);
#include "rule_registry/rules.def"

/// The reservations every width-aware rule embeds; equal for every call on one working copy.
Reservations reservations_from_config(const config::Config& working);

/// Folds of the import rules, for prune-inert-imports and modernize-annotations.
Folds folds_from_config(const config::Config& working);

/// Why rule `id` (a registered id text) is off in `working`: the whole rule when its `enabled` is
/// false; facet "explode" of reflow-collections when that rule runs with `explode` false; else
/// nothing. An unregistered id stops the process ("rule id must be registered").
std::optional<Off> rule_off_reason(const config::Config& working, std::string_view id);

/// True when `target-version` is set and at least major.minor.
bool target_at_least(const config::Config& working, uint8_t major, uint8_t minor);

}  // namespace velin::rules
