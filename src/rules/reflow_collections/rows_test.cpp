/*
 * Pins the balanced split by worked examples: first the exact index ranges, then the row count
 * chosen from a table of budgets and limits, and last the fit test itself on both sides of one
 * budget.
 */
#include "rules/reflow_collections/rows.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velin::rules::reflow_collections {
namespace {

using Ranges = std::vector<std::pair<size_t, size_t>>;

TEST(BalancedRowRanges, EarlierRowsTakeTheRemainder) {
  EXPECT_EQ(balanced_row_ranges(9, 2), (Ranges{{0, 5}, {5, 9}}));
  EXPECT_EQ(balanced_row_ranges(7, 2), (Ranges{{0, 4}, {4, 7}}));
  // 7 mod 3 is 1, so just the first row grows to 3 elements and the others hold 7 / 3 = 2.
  EXPECT_EQ(balanced_row_ranges(7, 3), (Ranges{{0, 3}, {3, 5}, {5, 7}}));
  EXPECT_EQ(balanced_row_ranges(3, 3), (Ranges{{0, 1}, {1, 2}, {2, 3}}));
  // Zero elements in one row still give one range, an empty one.
  EXPECT_EQ(balanced_row_ranges(0, 1), (Ranges{{0, 0}}));
}

TEST(BalancedRowsFit, Table) {
  struct Case {
    const char* name;
    size_t budget;
    bool trailing;
    uint64_t max_atomics;
    std::vector<uint64_t> widths;
    size_t rows;  // the row count chosen
  };
  // Lifts the count limit so that width alone decides: 20 elements of width 1 take 20 + 38 = 58 of
  // 80 columns.
  const uint64_t any = std::numeric_limits<uint64_t>::max();
  const std::vector<Case> cases = {
      // 1, 2, ..., 9 on one row: 9 + 16 = 25 columns, over 8 atomics.
      {"nine over max-atomics split 5 and 4", 80, false, 8, std::vector<uint64_t>(9, 1), 2},
      {"eight within max-atomics on one row", 80, false, 8, std::vector<uint64_t>(8, 1), 1},
      {"max-atomics false", 80, false, any, std::vector<uint64_t>(20, 1), 1},
      {"max-atomics 0 counts as 1", 80, false, 0, std::vector<uint64_t>(3, 1), 3},
      // Seven of width 2: 4 a row is 2*4 + 6 + 1 = 15; one row of 7 is 26.
      {"seven balanced as 4 and 3", 15, false, 8, std::vector<uint64_t>(7, 2), 2},
      {"a row of exactly the budget fits", 26, false, 8, std::vector<uint64_t>(7, 2), 1},
      {"the trailing comma counts", 26, true, 8, std::vector<uint64_t>(7, 2), 2},
      {"nothing fits: one a row", 1, false, 8, {5, 5, 5}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(balanced_row_count(c.budget, c.trailing, c.max_atomics, c.widths), c.rows) << c.name;
  }
  // The search stops at the first fitting count: 6 and 1 is never tried before 4 and 3.
  EXPECT_FALSE(balanced_rows_fit(14, false, 8, std::vector<uint64_t>(7, 2), 2));
  // Rows of 4 and 3 are 8 + 6 + 1 = 15 and 6 + 4 = 10 wide, so 15 is the smallest budget that
  // holds them.
  EXPECT_TRUE(balanced_rows_fit(15, false, 8, std::vector<uint64_t>(7, 2), 2));
}

}  // namespace
}  // namespace velin::rules::reflow_collections
