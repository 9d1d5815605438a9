// The program's rule factory for `velin_rule_cases` tests that bring none of their own.
#include "rule_base/rule.h"
#include "rules/all/factory.h"

namespace velin::testing {

rules::RuleFactory case_rule_factory() {
  return rules::all::factory();
}

}  // namespace velin::testing
