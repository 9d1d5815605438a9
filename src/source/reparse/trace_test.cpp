// Carry trace lines: on when VELIN_CARRY_TRACE is present (even empty). The switch is read once
// per process, so this binary sets it before anything traces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "source/reparse/carry.h"
#include "source/reparse/reparse_testing.h"

namespace velin::source::reparse {
namespace {

TEST(CarryTrace, OneLinePerCarriedFacetInOrder) {
  ::setenv("VELIN_CARRY_TRACE", "", 1);
  const std::string text = "def f():\n    x = 1\n";
  SourceContext old = testing::parse_or_die(text);
  put_facet<testing::CarriedMarker>(old, 0, {});
  ::testing::internal::CaptureStderr();
  auto got = testing::reparse_with_edits(std::move(old), std::vector<Edit>{Edit::replacement({17, 18}, "2")},
                                         "strip-trailing-commas");
  std::string trace = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got);
  EXPECT_EQ(trace,
            "carry\tstrip-trailing-commas\tstranded\tcarried\n"
            "carry\tstrip-trailing-commas\tcolumns\tabsent\n");
}

TEST(CarryTrace, TheWholeTextPathCarriesNothing) {
  const std::string text = "x = 1";
  ::testing::internal::CaptureStderr();
  auto got = testing::reparse_with_edits(testing::parse_or_die(text), std::vector<Edit>{Edit::insertion(5, "\n")});
  std::string trace = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got);
  EXPECT_EQ(trace, "");
}

}  // namespace
}  // namespace velin::source::reparse
