#include "rules/all/factory.h"

#include <type_traits>

#include "primitives/padding/build_stranded.h"
#include "rules/all/planned_moves.h"
#include "rules/band_constants/import_forecast.h"
#include "rules/reflow_imports/reflow_imports.h"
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
  // Every rule that measures rows as strip-stranded-padding will leave them reads the stranded
  // analysis, whether or not that rule itself is among those built; without the real builder the
  // analysis would depend on which rules this process happened to build before.
  primitives::padding::install_build_stranded();
  // Likewise the rules that drop imports judge positions by the order band-constants will give.
  band_constants::install_import_forecast();
  // And the members reflow-imports keeps on a pruned import's first row.
  reflow_imports::install_pruned_import_planner();
  // Likewise the "columns" analysis forms its runs in the orders the reordering rules plan.
  install_planned_moves();
  switch (id) {
#define VELIN_RULE(cls, id_text, desc, keeps, preserves) \
  case RuleId::k##cls:                                   \
    return make_one<RuleId::k##cls>(working);
#include "rules/registry/rules.def"
  }
  VELIN_UNREACHABLE("rule id must be registered");
}

bool has_rule_class(RuleId id) {
  switch (id) {
#define VELIN_RULE(cls, id_text, desc, keeps, preserves) \
  case RuleId::k##cls:                                   \
    return kHasRuleClass<RuleId::k##cls>;
#include "rules/registry/rules.def"
  }
  VELIN_UNREACHABLE("rule id must be registered");
}

}  // namespace velin::rules::all
