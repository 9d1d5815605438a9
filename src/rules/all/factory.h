// The program's rule factory: one rule object per registry row, and the table of forecasters
// through which the analyses below the rules foresee what a later rule will write.
//
// A row whose rule directory declares a class with `velin_rule(...)` gets that class; every other
// row gets its `PlaceholderRule`, which holds the row's settings record and finds nothing. A rule
// whose output other rules foresee puts its forecasters into the table (`add_forecasters` in its
// directory); the analysis that asks one declares the slot (source/forecasters.h).
#pragma once

#include <memory>

#include "config/config.h"
#include "rule_base/rule.h"
#include "rule_registry/registry.h"

namespace velin::rules::all {

/// The rule object of `id` holding its settings derived from `working` (an effective-selection
/// copy of the configuration). The `make` of `factory()`.
std::unique_ptr<const Rule> make_rule(RuleId id, const config::Config& working);

/// Every forecaster of the rules, each in its slot.
source::Forecasters forecasters();

/// The program's factory: `make_rule` with `forecasters()`.
RuleFactory factory();

/// Whether `id` is built by a rule class of its own rather than by its placeholder.
bool has_rule_class(RuleId id);

}  // namespace velin::rules::all
