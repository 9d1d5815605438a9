#include "primitives/columns/kept_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velin::primitives::columns {
namespace {

using syntax::TextRange;

// An earlier text kept as its windows' bytes reads back as itself against the later text, in
// every range, across pieces; a range it does not hold, or another later text, reads false.
TEST(KeptText, ReadsTheEarlierTextAcrossWindows) {
  struct Case {
    const char* name;
    std::string earlier;
    std::string later;
    std::vector<TextRange> old_windows;
    std::vector<TextRange> windows;
    bool whole;  // the windows do not describe the pair: the text is kept whole
  };
  const std::vector<Case> cases = {
      {"one window", "a = 1\nb = 2\nc = 3\n", "a = 1\nbb = 22\nc = 3\n", {{6, 12}}, {{6, 14}}, false},
      {"two windows", "x\ny\nz\nw\n", "xx\ny\nzzz\nw\n", {{0, 1}, {4, 5}}, {{0, 2}, {5, 8}}, false},
      {"an insertion", "abcdef", "abcXYdef", {{3, 3}}, {{3, 5}}, false},
      {"a deletion at the end", "abcdef", "abc", {{3, 6}}, {{3, 3}}, false},
      {"no windows", "abc", "abc", {}, {}, false},
      {"windows of another reparse", "abcdef", "abcXYdef", {{2, 3}}, {{3, 5}}, true},
      {"unequal counts", "abcdef", "abcXYdef", {{3, 3}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeptText kept(c.earlier, c.old_windows, c.windows, static_cast<uint32_t>(c.later.size()));
    ASSERT_EQ(kept.size(), c.earlier.size());
    const std::string_view earlier = c.earlier;
    for (uint32_t start = 0; start <= earlier.size(); ++start) {
      for (uint32_t end = start; end <= earlier.size(); ++end) {
        EXPECT_TRUE(kept.holds(c.later, start, earlier.substr(start, end - start))) << start << ".." << end;
      }
    }
    EXPECT_FALSE(kept.holds(c.later, 0, c.earlier + "!"));
    EXPECT_FALSE(kept.holds(c.later, static_cast<uint32_t>(earlier.size()), "!"));
    if (!c.earlier.empty()) {
      std::string changed = c.earlier;
      changed.back() = '!';
      EXPECT_FALSE(kept.holds(c.later, 0, changed));
    }
    // Against another later text only a whole text still reads.
    EXPECT_EQ(kept.holds(c.later + "?", 0, c.earlier), c.whole);
    const SharedEnds ends = kept.ends(c.later);
    const SharedEnds compared = shared_ends(c.earlier, c.later);
    EXPECT_LE(ends.prefix, compared.prefix);
    EXPECT_LE(ends.suffix, compared.suffix);
    if (c.whole) {
      EXPECT_EQ(ends.prefix, compared.prefix);
      EXPECT_EQ(ends.suffix, compared.suffix);
    }
  }
}

}  // namespace
}  // namespace velin::primitives::columns
