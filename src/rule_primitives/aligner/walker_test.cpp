// Walker keys: members whose lines earlier runs re-spaced in front of their gaps get new keys.
#include "rule_primitives/aligner/walker.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/aligner/test_members.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::aligner {
namespace {

using edit::Edit;
using source::SourceContext;
using source::reparse::testing::parse_or_die;
using testing::offset_of;

const std::string kText =
    "if a:\n"
    "    x = 1  # a\n"
    "    y = 2  # b\n";

// Members initialise in declaration order: `walker` keeps the address of `model`, and `first` and
// `second` are measured from it, so `model` has to stay on top.
struct Fixture {
  SourceContext model = parse_or_die(kText);
  AlignWalker walker{.rule = rules::RuleId::kAlignComments, .context = &model};
  AlignMember first = measure_member(model, offset_of(model, "# a"), Stranding{});
  AlignMember second = measure_member(model, offset_of(model, "# b"), Stranding{});
};

TEST(WalkerKey, Table) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;  // in the text above
    size_t expected;          // the key of the second member (indent width 4)
    // Only the case that edits the `x` line overrides this default, which shows that an edit
    // counts for its own line alone.
    size_t expected_first = 4;
  };
  const uint32_t y = static_cast<uint32_t>(kText.find('y'));
  const uint32_t b = static_cast<uint32_t>(kText.find("# b"));
  // The second line starts at 21, `y` sits at 25 and the gap runs from 30 to 32. Deleting 26 to 28
  // gives 4 - 2 = 2. Deleting 21 to 30 takes nine columns from four, which stops at 0. Deleting 29
  // to 32 crosses 30, so the key stays 4.
  const Case cases[] = {
      {"no edits", {}, 4},
      {"a widening in front of the gap", {Edit::insertion(y + 1, "  ")}, 6},
      {"a narrowing in front of the gap", {Edit::deletion(TextRange(y + 1, y + 3))}, 2},
      {"narrowing below zero saturates", {Edit::deletion(TextRange(y - 4, y + 5))}, 0},
      {"an edit on another line", {Edit::insertion(static_cast<uint32_t>(kText.find('x')) + 1, "  ")}, 4, 6},
      {"an edit reaching past the gap's start is not applied", {Edit::deletion(TextRange(y + 4, b))}, 4},
      {"an edit after the gap", {Edit::insertion(b + 1, "   ")}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recorded edits stay in the walker, so each case starts from a new one.
    Fixture f;
    for (const Edit& e : c.edits) record_emitted(f.walker, e);
    EXPECT_EQ(walker_key(f.walker, f.second), c.expected);
    EXPECT_EQ(walker_key(f.walker, f.first), c.expected_first);
  }
}

TEST(RunIsAlignable, AnEmittedEditInFrontOfAGapSplitsTheRun) {
  Fixture f;
  std::vector<AlignMember> run{f.first, f.second};
  EXPECT_TRUE(run_is_alignable(run, f.walker));
  // Both keys were 4; the extra space makes the second one 5.
  record_emitted(f.walker, Edit::insertion(static_cast<uint32_t>(kText.find('y')) + 1, " "));
  EXPECT_FALSE(run_is_alignable(run, f.walker));
  // This check takes no walker, so emitted edits cannot change its answer.
  EXPECT_TRUE(is_alignable_run(run));
}

TEST(RecordEmitted, InsertsBeforeEditsWithTheSameStart) {
  Fixture f;
  record_emitted(f.walker, Edit::insertion(10, "a"));
  record_emitted(f.walker, Edit::insertion(5, "b"));
  // The list holds b at 5 and a at 10 by now, and c goes in between.
  record_emitted(f.walker, Edit::insertion(10, "c"));
  ASSERT_EQ(f.walker.edits.size(), 3u);
  EXPECT_EQ(f.walker.edits[0].content, "b");
  EXPECT_EQ(f.walker.edits[1].content, "c");
  EXPECT_EQ(f.walker.edits[2].content, "a");
}

}  // namespace
}  // namespace velin::primitives::aligner
