// The program's rule factory: one rule object per registry row.
//
// A row whose rule directory declares a class with `velin_rule(...)` gets that class; every other
// row gets its `PlaceholderRule`, which holds the row's settings record and finds nothing.
#pragma once

#include <memory>

#include "config/config.h"
#include "rules/registry/registry.h"
#include "rules/rule/rule.h"

namespace velin::rules::all {

/// The rule object of `id` holding its settings derived from `working` (an effective-selection
/// copy of the configuration). A `RuleFactory`.
std::unique_ptr<const Rule> make_rule(RuleId id, const config::Config& working);

/// Whether `id` is built by a rule class of its own rather than by its placeholder.
bool has_rule_class(RuleId id);

}  // namespace velin::rules::all
