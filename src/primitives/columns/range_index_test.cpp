// The range lookups of the "columns" analysis against a plain scan of the same ranges.
#include "primitives/columns/range_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velin::primitives::columns {
namespace {

using syntax::TextRange;

// Every query range over [0, 12] against `index` and a plain scan of `ranges`.
void check_against_scan(const RangeIndex& index, const std::vector<TextRange>& ranges) {
  for (uint32_t start = 0; start <= 12; ++start) {
    for (uint32_t end = start; end <= 12; ++end) {
      const TextRange q(start, end);
      const auto any = [&](auto test) { return std::any_of(ranges.begin(), ranges.end(), test); };
      EXPECT_EQ(index.any_overlapping(q), any([&](TextRange r) { return r.overlaps(q); }))
          << "overlapping [" << start << ", " << end << ")";
      EXPECT_EQ(index.any_containing(q), any([&](TextRange r) { return r.contains_range(q); }))
          << "containing [" << start << ", " << end << ")";
      EXPECT_EQ(index.any_inside(q), any([&](TextRange r) { return q.contains_range(r); }))
          << "inside [" << start << ", " << end << ")";
    }
  }
}

// One set of ranges per case, overlapping, nested, empty and repeated ones among them, in no
// particular order: an index of its own (moved once, as a member is), and the group of one
// scoped index that holds every set under a scope of its own in one storage.
TEST(RangeIndex, AnswersAsAScanDoes) {
  const std::vector<std::vector<TextRange>> sets = {
      {},
      {{3, 3}},
      {{2, 5}},
      {{6, 9}, {0, 2}, {3, 4}},
      {{1, 10}, {2, 3}, {2, 3}, {4, 4}, {8, 12}},
      {{0, 12}, {5, 6}, {5, 7}, {0, 1}, {11, 12}, {6, 6}},
  };
  ScopedRangeIndex scoped;
  for (uint32_t s = 0; s < sets.size(); ++s) {
    for (const TextRange& r : sets[s])
      scoped.add(TextRange(s, s), r);
  }
  scoped.index();
  for (uint32_t s = 0; s < sets.size(); ++s) {
    SCOPED_TRACE(s);
    const std::vector<TextRange>& ranges = sets[s];
    RangeIndex built(ranges);
    const RangeIndex alone = std::move(built);
    check_against_scan(alone, ranges);
    const std::optional<RangeIndex> grouped = scoped.find(TextRange(s, s));
    ASSERT_EQ(!grouped.has_value(), ranges.empty());
    if (grouped.has_value()) check_against_scan(*grouped, ranges);
  }
}

TEST(ScopedRangeIndex, KeepsEachScopeApart) {
  ScopedRangeIndex index;
  index.add(TextRange(0, 20), TextRange(2, 4));
  index.add(TextRange(5, 9), TextRange(6, 7));
  index.add(TextRange(0, 20), TextRange(10, 12));
  index.index();
  ASSERT_TRUE(index.find(TextRange(0, 20)).has_value());
  EXPECT_TRUE(index.find(TextRange(0, 20))->any_overlapping(TextRange(11, 15)));
  EXPECT_FALSE(index.find(TextRange(0, 20))->any_overlapping(TextRange(5, 9)));
  EXPECT_TRUE(index.find(TextRange(5, 9))->any_overlapping(TextRange(5, 9)));
  EXPECT_FALSE(index.find(TextRange(0, 19)).has_value());
}

}  // namespace
}  // namespace velin::primitives::columns
