#include "pipeline/analysis_cache.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "pipeline/runner_test_rules.h"
#include "rule_base/settings.h"
#include "source/facet.h"

namespace velin::pipeline {
namespace {

using source::facet;
using source::FacetId;
using rules::OneRowSettings;

// Keyed reads tell settings apart by this equality, so two separate Key{4} values name the same
// analysis.
struct Key {
  int width = 0;
  bool operator==(const Key&) const = default;
};

struct Analysis {
  static constexpr FacetId kFacetId = FacetId::kStranded;
  using Settings = Key;
  int value = 0;
  int generation = 0;
};

// The "columns" facet and its seed, as stand-ins.
struct Columns {
  static constexpr FacetId kFacetId = FacetId::kColumns;
  using Settings = Key;
  int value = 0;
  int generation = 0;
};
struct ColumnsSeed {
  // A seed has its own facet id and slot, apart from the columns built from it, but the same key
  // type, so that the two can be matched.
  static constexpr FacetId kFacetId = FacetId::kColumnsSeed;
  using Settings = Key;
  int value = 0;
};

// An unkeyed facet.
struct Framed {
  // With no Settings alias there is no key to compare: reads pass only the model and a builder
  // without arguments.
  static constexpr FacetId kFacetId = FacetId::kFramed;
  int value = 0;
  int generation = 0;
};
struct Bindings {
  static constexpr FacetId kFacetId = FacetId::kBindings;
  int value = 0;
  int generation = 0;
};

TEST(KeyedFacet, FirstSettingsOwnTheSlot) {
  source::SourceContext model = testing::parsed("x = 1\n");
  int builds = 0;
  auto build = [&](const Key& key) { return Analysis{.value = key.width, .generation = ++builds}; };

  FacetRef<Analysis> first = facet<Analysis>(model, Key{4}, build);
  FacetRef<Analysis> again = facet<Analysis>(model, Key{4}, build);
  EXPECT_TRUE(first.from_slot);
  EXPECT_EQ(first.analysis, again.analysis);
  EXPECT_EQ(builds, 1);

  // The slot is taken by width 4, so width 8 is built outside it and counted as the second build.
  FacetRef<Analysis> other = facet<Analysis>(model, Key{8}, build);
  EXPECT_FALSE(other.from_slot);
  EXPECT_EQ(other->value, 8);
  EXPECT_EQ(builds, 2);

  // The read with width 8 did not evict the first value: width 4 still finds the same object, and
  // the count stays at 2.
  FacetRef<Analysis> third = facet<Analysis>(model, Key{4}, build);
  EXPECT_EQ(third.analysis, first.analysis);
  EXPECT_EQ(builds, 2);
}

TEST(SeededFacet, RebuildsFromAnEqualSeedOnly) {
  source::SourceContext model = testing::parsed("x = 1\n");
  source::put_facet<ColumnsSeed>(model, Key{4}, ColumnsSeed{40});
  auto build = [](const Key& key) { return Columns{key.width, 1}; };
  auto rebuild = [](const ColumnsSeed& seed, const Key& key) { return Columns{seed.value + key.width, 2}; };
  // The seed's key equals the requested one, so `rebuild` runs instead of `build`: 40 + 4 = 44,
  // marked generation 2.
  FacetRef<Columns> seeded = source::seeded_facet<Columns, ColumnsSeed>(model, Key{4}, build, rebuild);
  EXPECT_EQ(seeded->generation, 2);
  EXPECT_EQ(seeded->value, 44);
  // Key{5} does not match the seed stored under Key{4}, so the plain `build` runs, and its result
  // stays out of the slot that Key{4} holds.
  FacetRef<Columns> fresh = source::seeded_facet<Columns, ColumnsSeed>(model, Key{5}, build, rebuild);
  EXPECT_EQ(fresh->generation, 1);
  EXPECT_FALSE(fresh.from_slot);
}

TEST(UnkeyedFacet, BuiltOnce) {
  source::SourceContext model = testing::parsed("x = 1\n");
  int builds = 0;
  auto build = [&] { return Framed{7, ++builds}; };
  const Framed& a = facet<Framed>(model, build);
  const Framed& b = facet<Framed>(model, build);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(builds, 1);
  auto build_bindings = [&] { return Bindings{7, ++builds}; };
  EXPECT_EQ(facet<Bindings>(model, build_bindings).value, 7);
  // Unkeyed reads return references into the slot, so equal addresses prove reuse; the shared
  // counter reaches 2 with one build for each facet.
  EXPECT_EQ(&facet<Bindings>(model, build_bindings), &facet<Bindings>(model, build_bindings));
  EXPECT_EQ(builds, 2);
}

// A facet keyed by a record that holds run-time data.
struct Rows {
  static constexpr FacetId kFacetId = FacetId::kSeating;
  using Settings = OneRowSettings;
  int generation = 0;
};

OneRowSettings rows_rewriting(std::string_view content) {
  OneRowSettings settings{.code_line_length = 88};
  // Each call allocates a new list, so two settings with the same content never share a pointer.
  settings.rewrites.list = std::make_shared<const std::vector<diagnostics::Edit>>(
      std::vector<diagnostics::Edit>{diagnostics::Edit::replacement(syntax::TextRange(0, 1), std::string(content))});
  return settings;
}

// The slot's key is compared long after the reader that filled it has gone: it must hold its
// data itself (a key that viewed the reader's edits would read freed memory here).
TEST(KeyedFacet, AKeyOwnsTheDataItComparesBy) {
  source::SourceContext model = testing::parsed("x = 1\n");
  int builds = 0;
  auto build = [&](const OneRowSettings&) { return Rows{++builds}; };
  {
    OneRowSettings first = rows_rewriting("y");
    EXPECT_TRUE(facet<Rows>(model, first, build).from_slot);
  }
  // `first` is gone and this key holds another list, so a hit needs the stored key to be alive and
  // compared by the edits' contents.
  FacetRef<Rows> equal = facet<Rows>(model, rows_rewriting("y"), build);
  EXPECT_TRUE(equal.from_slot);
  EXPECT_EQ(builds, 1);
  FacetRef<Rows> other = facet<Rows>(model, rows_rewriting("z"), build);
  EXPECT_FALSE(other.from_slot);
  EXPECT_EQ(builds, 2);
  EXPECT_FALSE(facet<Rows>(model, OneRowSettings{.code_line_length = 88}, build).from_slot);
}

void trace_facet_reads() {
  // Set only in the child process that runs this function, before the first read, so the first
  // build is traced too.
  setenv("VELIN_CARRY_TRACE", "", 1);
  source::SourceContext model = testing::parsed("x = 1\n");
  auto build = [](const Key& key) { return Analysis{key.width, 0}; };
  (void)facet<Analysis>(model, Key{1}, build);
  (void)facet<Analysis>(model, Key{1}, build);
  (void)facet<Analysis>(model, Key{2}, build);
  (void)facet<Analysis>(model, Key{1}, build);
  (void)carry_through_batch(FacetId::kBindings, "shed-backslash-continuations", true, std::nullopt, {});
  // The death test needs the child to exit with code 0; returning from here would fail it.
  std::exit(0);
}

TEST(FacetTrace, OneBuildLinePerBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Four reads give two build lines, for Key{1} and Key{2}, since the second and fourth reads hit
  // the slot. The carry gets no old slot with `keeps` true, hence absent.
  EXPECT_EXIT(trace_facet_reads(), ::testing::ExitedWithCode(0),
              "^build\tstranded\nbuild\tstranded\ncarry\tshed-backslash-continuations\tbindings\tabsent\n$");
}

#if defined(VELIN_DEBUG_CHECKS)
// A second type that claims the slot of `Analysis`.
struct Impostor {
  static constexpr FacetId kFacetId = FacetId::kStranded;
  using Settings = Key;
  double value = 0;
};

// Reading one type's value as another is caught.
TEST(FacetStoreDeathTest, AMistypedReadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  source::SourceContext model = testing::parsed("x = 1\n");
  source::put_facet<Analysis>(model, Key{4}, Analysis{4, 0});
  EXPECT_EQ(source::peek_facet<Analysis>(model).analysis->value, 4);
  // The death runs in a child process, so `model` is still intact here for the next check.
  EXPECT_DEATH((void)source::peek_facet<Impostor>(model), "invariant: a facet is read as the type that stored it");
  EXPECT_DEATH((void)facet<Impostor>(model, Key{4}, [](const Key&) { return Impostor{}; }),
               "invariant: a facet is read as the type that stored it");
}
#endif

}  // namespace
}  // namespace velin::pipeline
