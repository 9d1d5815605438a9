// The "expanded" analysis is built once per source version, with the module docstring's fix first.
// The trace switch is read once per process, so this binary sets it before anything traces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rules/expand_docstrings/expand_docstrings.h"
#include "source/reparse/reparse_testing.h"

namespace velin::rules::expand_docstrings {
namespace {

class TracedExpanded : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("VELIN_CARRY_TRACE", "", 1); }
};

TEST_F(TracedExpanded, BuiltOncePerSourceVersionModuleFirst) {
  const source::SourceContext model = source::reparse::testing::parse_or_die(
      "\"\"\"Mod.\"\"\"\n"
      "def f():\n"
      "    \"\"\"F.\"\"\"\n");
  ::testing::internal::CaptureStderr();
  const std::vector<diagnostics::Fix>& first = init_expanded(model);
  const std::vector<diagnostics::Fix>& second = init_expanded(model);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace, "build\texpanded\n");
  EXPECT_EQ(&first, &second);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].edits.front().range.start, 3u);
  EXPECT_GT(first[1].edits.front().range.start, 10u);
}

}  // namespace
}  // namespace velin::rules::expand_docstrings
