// The sort forecast's shortcuts against the full planner over real code: planned with a
// statement's reads walked only when its tokens mention a name the member sort can tell apart,
// and with no sweep confirming one of plain sorts, every class body of a stdlib sample gets the
// layout it gets with every read walked and every sweep run.
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "rule_base/settings_from_config.h"
#include "rules/alphabetize_siblings/body_plan.h"
#include "source/source_context.h"
#include "support/testing/stdlib_sample.h"

namespace velin::rules::alphabetize_siblings {
namespace {

TEST(SortForecastCorpus, ShortcutsPlanWhatTheFullPlannerPlans) {
  const velin::testing::StdlibSample sample =
      velin::testing::stdlib_sample("../../syntax/oracle/stdlib_sample.py", 6);
  ASSERT_FALSE(sample.root.empty()) << "no python3 on PATH: the standard-library corpus is required for this test";
  const Reservations reservations = reservations_from_config(config::Config{});
  ASSERT_TRUE(reservations.sorts.has_value());
  size_t planned = 0;
  for (const std::string& path : sample.files) {
    SCOPED_TRACE(path);
    auto parsed = source::parse_source(velin::testing::read_file(path), path, source::SourceKind::kPython, {});
    if (!parsed.ok()) continue;
    const primitives::reserve::PlannedMoves fast = planned_sort_ranges(*reservations.sorts, *parsed);
    const primitives::reserve::PlannedMoves full = planned_sort_ranges_walking_every_read(*reservations.sorts, *parsed);
    EXPECT_EQ(fast.size(), full.size());
    for (const auto& [start, layout] : full) {
      const auto found = fast.find(start);
      EXPECT_TRUE(found != fast.end() && found->second == layout) << "the body at offset " << start << " differs";
    }
    planned += full.size();
  }
  EXPECT_GT(planned, 0u) << "the sample plans no class body: the comparison shows nothing";
}

}  // namespace
}  // namespace velin::rules::alphabetize_siblings
