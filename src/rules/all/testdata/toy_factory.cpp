/*
 * Builds the toy rule for its one id and hands every other id to the program's maker, keeping the
 * program's forecasters, so a test swaps a single row.
 */
#include "rules/all/factory.h"
#include "rules/all/testdata/toy_rule.h"

namespace velin::rules::toy {

std::unique_ptr<const Rule> make_toy_rule(RuleId id, const config::Config& working) {
  if (id == ToyCommentSpacing::kId) return ToyCommentSpacing::from_config(working);
  return all::make_rule(id, working);
}

RuleFactory toy_factory() {
  return RuleFactory{.make = &make_toy_rule, .forecasters = all::forecasters()};
}

}  // namespace velin::rules::toy

namespace velin::testing {

rules::RuleFactory case_rule_factory() {
  return rules::toy::toy_factory();
}

}  // namespace velin::testing
