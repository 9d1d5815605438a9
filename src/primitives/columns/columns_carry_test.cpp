// The carry of the "columns" analysis across an incremental reparse, into the seed slot.
#include "primitives/columns/columns_carry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::columns {
namespace {

using edit::Edit;
using source::SourceContext;
namespace testing = source::reparse::testing;

std::vector<RemeasureSpan> remap(source::Statements top_level, TextRange scope, std::span<const TextRange> windows,
                                 std::span<const ReservationEntry>) {
  std::vector<RemeasureSpan> out;
  for (const syntax::Stmt* s : top_level) {
    for (TextRange w : windows) {
      if (s->range.overlaps(w)) out.push_back({scope, s->range});
    }
  }
  return out;
}

struct FakeColumns : ColumnsFacet<FakeColumns, int, &remap> {
  ColumnsLists lists;
};

TEST(Carry, ColumnsSeedMapsEntriesOrGivesUp) {
  const std::string text = "a = 1\nb = 2\nc = 3\n";
  struct Case {
    const char* name;
    ReservationEntry entry;
    bool carried;
  };
  const Case cases[] = {
      {"entry after the edit moves", {{12, 17}, {0, 18}, 1, 0}, true},
      {"entry whose first range starts inside the edit", {{7, 9}, {12, 17}, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext old = testing::parse_or_die(text);
    FakeColumns analysis;
    analysis.lists.entries.push_back(c.entry);
    analysis.lists.slots.push_back({2, 0, c.entry.first});
    source::put_facet<FakeColumns>(old, 1, std::move(analysis));
    auto got = testing::reparse_with_edits(std::move(old), std::vector<Edit>{Edit::replacement({6, 9}, "bb = ")});
    ASSERT_TRUE(got);
    source::FacetView<ColumnsSeed<int>> seed = source::peek_facet<ColumnsSeed<int>>(*got);
    EXPECT_FALSE(source::peek_facet<FakeColumns>(*got));
    ASSERT_EQ(seed.analysis != nullptr, c.carried);
    if (seed) {
      const CarriedColumns& form = *seed.analysis;
      EXPECT_EQ(*seed.key(), 1);
      ASSERT_EQ(form.lists.entries.size(), 1u);
      EXPECT_EQ(form.lists.entries[0].first, TextRange(14, 19));
      EXPECT_EQ(form.lists.entries[0].second, TextRange(0, 20));
      EXPECT_EQ(form.lists.slots[0].range, TextRange(14, 19));
      EXPECT_EQ(form.windows, (std::vector<TextRange>{TextRange(6, 14)}));
    }
  }
}

}  // namespace
}  // namespace velin::primitives::columns
