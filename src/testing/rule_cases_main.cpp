// The executables of `velin_rule_cases(...)` (cmake/velin.cmake): one test per `testdata/*.case`
// file of each rule directory, run through the real pipeline with the directory's rule selected
// unless the case selects otherwise.
//
// Built once for every directory that uses the program's factory, from the generated list
// `testing/rule_case_directories.h`; a directory that brings its own factory
// (`case_rule_factory()` in its FACTORY_SOURCES) builds its own copy, named by VELIN_CASE_SUITE,
// VELIN_CASE_RULE and VELIN_CASE_DIR.
#include <gtest/gtest.h>

#include "testing/rule_cases.h"

namespace velin::testing {

/// The factory the cases' pipelines are built with: the program's, or a test's own.
rules::RuleFactory case_rule_factory();

namespace {

struct RuleCaseDirectory {
  const char* suite;
  const char* rule;
  const char* dir;
};

#if defined(VELIN_CASE_RULE) && defined(VELIN_CASE_DIR) && defined(VELIN_CASE_SUITE)
constexpr RuleCaseDirectory kRuleCaseDirectories[] = {{VELIN_CASE_SUITE, VELIN_CASE_RULE, VELIN_CASE_DIR}};
#else
#include "testing/rule_case_directories.h"
#endif

const bool registered = [] {
  for (const RuleCaseDirectory& d : kRuleCaseDirectories) {
    register_rule_cases(d.suite, d.rule, d.dir, case_rule_factory());
  }
  return true;
}();

}  // namespace
}  // namespace velin::testing
