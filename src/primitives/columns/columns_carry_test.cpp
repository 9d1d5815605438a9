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
                                 std::span<const ReservedRow>) {
  std::vector<RemeasureSpan> out;
  for (const syntax::Stmt* s : top_level) {
    for (TextRange w : windows) {
      if (s->range.overlaps(w)) out.push_back({scope, s->range});
    }
  }
  return out;
}

struct FakeColumns : ColumnsFacet<FakeColumns, int, &remap> {};

TEST(Carry, ColumnsSeedMapsEntriesOrGivesUp) {
  const std::string text = "a = 1\nb = 2\nc = 3\n";
  struct Case {
    const char* name;
    ReservedRow row;
    bool carried;
  };
  const Case cases[] = {
      {"fresh row after the edit moves", {{12, 17}, {0, 18}, true, false}, true},
      {"row whose range starts inside the edit", {{7, 9}, {12, 17}, false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext old = testing::parse_or_die(text);
    FakeColumns analysis;
    analysis.buffer = 1;
    analysis.rows.push_back(c.row);
    analysis.slots.push_back({2, 0, c.row.range});
    source::put_facet<FakeColumns>(old, 1, std::move(analysis));
    auto got = testing::reparse_with_edits(std::move(old), std::vector<Edit>{Edit::replacement({6, 9}, "bb = ")});
    ASSERT_TRUE(got);
    source::FacetView<ColumnsSeed<int>> seed = source::peek_facet<ColumnsSeed<int>>(*got);
    EXPECT_FALSE(source::peek_facet<FakeColumns>(*got));
    ASSERT_EQ(seed.analysis != nullptr, c.carried);
    if (seed) {
      const CarriedColumns& form = *seed.analysis;
      EXPECT_EQ(*seed.key(), 1);
      EXPECT_EQ(form.analysis.buffer, 1u);
      ASSERT_EQ(form.analysis.rows.size(), 1u);
      EXPECT_EQ(form.analysis.rows[0].range, TextRange(14, 19));
      EXPECT_EQ(form.analysis.rows[0].suite, TextRange(0, 20));
      EXPECT_TRUE(form.analysis.rows[0].fresh);
      EXPECT_EQ(form.analysis.slots[0].range, TextRange(14, 19));
      EXPECT_EQ(form.windows, (std::vector<TextRange>{TextRange(6, 14)}));
    }
  }
}

}  // namespace
}  // namespace velin::primitives::columns
