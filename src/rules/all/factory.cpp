#include "rules/all/factory.h"

#include <type_traits>

#include "rules/alphabetize_siblings/alphabetize_siblings.h"
#include "rules/band_constants/forecasts.h"
#include "rules/expand_docstrings/expand_docstrings.h"
#include "rules/frame_docstrings/frame_docstrings.h"
#include "rules/reflow_imports/reflow_imports.h"
#include "rules/stack_method_chains/stack_method_chains.h"
#include "rules/strip_stranded_padding/strip_stranded_padding.h"
#include "support/check.h"

namespace velin::rules::all {

/// The class built for the row `Id`: its placeholder unless a rule directory names one.
template <RuleId Id>
struct RuleClass {
  using type = PlaceholderRule<Id>;
};

}  // namespace velin::rules::all

// Generated from every `velin_rule(...)` directory: its header, then one specialization of
// `RuleClass` naming its class. Two classes for one row fail to compile here.
#include "rules/all/rule_classes.h"

namespace velin::rules::all {
namespace {

template <RuleId Id>
constexpr bool kHasRuleClass = !std::is_same_v<typename RuleClass<Id>::type, PlaceholderRule<Id>>;

template <RuleId Id>
std::unique_ptr<const Rule> make_one(const config::Config& working) {
  using Class = typename RuleClass<Id>::type;
  static_assert(Class::kId == Id, "a rule class answers for its own registry row");
  return Class::from_config(working);
}

}  // namespace

std::unique_ptr<const Rule> make_rule(RuleId id, const config::Config& working) {
  switch (id) {
// clang-format off
#define VELIN_RULE(cls, id_text, desc, keeps, preserves) \
  case RuleId::k##cls:                                   \
    return make_one<RuleId::k##cls>(working);
#include "rule_registry/rules.def"
    // clang-format on
  }
  VELIN_UNREACHABLE("rule id must be registered");
}

source::Forecasters forecasters() {
  // Every slot is filled whichever rules a pipeline selects: the analyses that ask a forecaster
  // read from the asking rule's settings whether the forecast rule runs.
  source::Forecasters table;
  strip_stranded_padding::add_forecasters(table);
  band_constants::add_forecasters(table);
  reflow_imports::add_forecasters(table);
  alphabetize_siblings::add_forecasters(table);
  frame_docstrings::add_forecasters(table);
  expand_docstrings::add_forecasters(table);
  stack_method_chains::add_forecasters(table);
  return table;
}

RuleFactory factory() {
  return RuleFactory{.make = &make_rule, .forecasters = forecasters()};
}

bool has_rule_class(RuleId id) {
  switch (id) {
// clang-format off
#define VELIN_RULE(cls, id_text, desc, keeps, preserves) \
  case RuleId::k##cls:                                   \
    return kHasRuleClass<RuleId::k##cls>;
#include "rule_registry/rules.def"
    // clang-format on
  }
  VELIN_UNREACHABLE("rule id must be registered");
}

}  // namespace velin::rules::all
