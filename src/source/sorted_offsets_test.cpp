#include "source/sorted_offsets.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace velin::source {
namespace {

// The galloping search answers as the plain one does from every starting point the walks may
// keep (any point before the answer), whether the answer lies at the start, a step on, a long
// leap on or past the end, over tables of many sizes with repeated entries.
TEST(SortedOffsets, GallopingPartitionPointAnswersAsThePlainOne) {
  for (size_t size : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 33u, 100u}) {
    std::vector<uint32_t> table;
    for (size_t k = 0; k < size; ++k)
      table.push_back(static_cast<uint32_t>(k / 2 * 3));  // each entry twice, gaps between
    const uint32_t past_all = table.empty() ? 1 : table.back() + 2;
    for (uint32_t offset = 0; offset <= past_all; ++offset) {
      auto before = [&](uint32_t entry) { return entry < offset; };
      const auto expected = std::partition_point(table.begin(), table.end(), before);
      for (auto from = table.begin(); from <= expected; ++from) {
        EXPECT_EQ(gallop_partition_point(from, table.end(), before), expected)
            << "size " << size << ", offset " << offset << ", from " << (from - table.begin());
      }
    }
  }
}

}  // namespace
}  // namespace velin::source
