// The test every rule directory's `velin_rule_cases(...)` builds: one test per
// `testdata/*.case` file, run through the real pipeline with the directory's rule selected
// (VELIN_CASE_RULE) unless the case selects otherwise.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "testing/rule_cases.h"

#ifndef VELIN_CASE_RULE
#error "VELIN_CASE_RULE names the rule whose cases run (set by velin_rule_cases)"
#endif
#ifndef VELIN_CASE_DIR
#error "VELIN_CASE_DIR names the directory of the cases (set by velin_rule_cases)"
#endif

namespace velin::testing {

/// The factory the cases' pipelines are built with: the program's, or a test's own.
rules::RuleFactory case_rule_factory();

namespace {

class RuleCases : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(RuleCases, MatchGoldenFile) {
  check_golden_file(GetParam(), rule_case_hooks(case_rule_factory(), VELIN_CASE_RULE));
}

std::string case_name(const ::testing::TestParamInfo<std::filesystem::path>& info) {
  std::string name = info.param.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Testdata, RuleCases, ::testing::ValuesIn(golden_case_files(VELIN_CASE_DIR)), case_name);

TEST(RuleCaseDirectory, HoldsCases) { EXPECT_FALSE(golden_case_files(VELIN_CASE_DIR).empty()) << VELIN_CASE_DIR; }

}  // namespace
}  // namespace velin::testing
