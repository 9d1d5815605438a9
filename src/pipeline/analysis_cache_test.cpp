#include "pipeline/analysis_cache.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "pipeline/runner_test_rules.h"

namespace velin::pipeline {
namespace {

struct Key {
  int width = 0;
  bool operator==(const Key&) const = default;
};

struct Analysis {
  int value = 0;
  int generation = 0;
};

TEST(KeyedFacet, FirstSettingsOwnTheSlot) {
  source::SourceContext model = testing::parsed("x = 1\n");
  int builds = 0;
  auto build = [&](const Key& key) { return Analysis{key.width, ++builds}; };
  const auto& slot = model.slots().stranded;

  FacetRef<Analysis> first = keyed_facet<Key, Analysis>(slot, "stranded", Key{4}, build);
  FacetRef<Analysis> again = keyed_facet<Key, Analysis>(slot, "stranded", Key{4}, build);
  EXPECT_TRUE(first.from_slot);
  EXPECT_EQ(first.analysis, again.analysis);
  EXPECT_EQ(builds, 1);

  FacetRef<Analysis> other = keyed_facet<Key, Analysis>(slot, "stranded", Key{8}, build);
  EXPECT_FALSE(other.from_slot);
  EXPECT_EQ(other->value, 8);
  EXPECT_EQ(builds, 2);

  FacetRef<Analysis> third = keyed_facet<Key, Analysis>(slot, "stranded", Key{4}, build);
  EXPECT_EQ(third.analysis, first.analysis);
  EXPECT_EQ(builds, 2);
}

TEST(SeededFacet, RebuildsFromAnEqualSeedOnly) {
  source::SourceContext model = testing::parsed("x = 1\n");
  model.slots().columns_seed.set(
      source::CarriedAnalysis{std::make_shared<const Key>(Key{4}), std::make_shared<const Analysis>(Analysis{40, 0})});
  auto build = [](const Key& key) { return Analysis{key.width, 1}; };
  auto rebuild = [](const Analysis& seed, const Key& key) { return Analysis{seed.value + key.width, 2}; };
  FacetRef<Analysis> seeded =
      seeded_facet<Key, Analysis, Analysis>(model.slots().columns, model.slots().columns_seed, "columns", Key{4},
                                            build, rebuild);
  EXPECT_EQ(seeded->generation, 2);
  EXPECT_EQ(seeded->value, 44);
  FacetRef<Analysis> fresh =
      seeded_facet<Key, Analysis, Analysis>(model.slots().columns, model.slots().columns_seed, "columns", Key{5},
                                            build, rebuild);
  EXPECT_EQ(fresh->generation, 1);
  EXPECT_FALSE(fresh.from_slot);
}

TEST(UnkeyedFacet, BuiltOnce) {
  source::SourceContext model = testing::parsed("x = 1\n");
  int builds = 0;
  auto build = [&] { return Analysis{7, ++builds}; };
  const Analysis& a = unkeyed_facet<Analysis>(model.slots().framed, "framed", build);
  const Analysis& b = unkeyed_facet<Analysis>(model.slots().framed, "framed", build);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(bindings_facet<Analysis>(model, build).value, 7);
  EXPECT_EQ(&bindings_facet<Analysis>(model, build), &bindings_facet<Analysis>(model, build));
  EXPECT_EQ(builds, 2);
}

void trace_facet_reads() {
  setenv("VELIN_CARRY_TRACE", "", 1);
  source::SourceContext model = testing::parsed("x = 1\n");
  auto build = [](const Key& key) { return Analysis{key.width, 0}; };
  (void)keyed_facet<Key, Analysis>(model.slots().stranded, "stranded", Key{1}, build);
  (void)keyed_facet<Key, Analysis>(model.slots().stranded, "stranded", Key{1}, build);
  (void)keyed_facet<Key, Analysis>(model.slots().stranded, "stranded", Key{2}, build);
  (void)keyed_facet<Key, Analysis>(model.slots().stranded, "stranded", Key{1}, build);
  (void)carried_bindings("shed-backslash-continuations", true, std::nullopt, {});
  std::exit(0);
}

TEST(FacetTrace, OneBuildLinePerBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(trace_facet_reads(), ::testing::ExitedWithCode(0),
              "^build\tstranded\nbuild\tstranded\ncarry\tshed-backslash-continuations\tbindings\tabsent\n$");
}

}  // namespace
}  // namespace velin::pipeline
