/*
 * Pins the registry's contents and the behaviour of its lookups. Some tests compare chosen rows,
 * flag counts and list sizes with literals, so a change to the rule table has to be repeated here
 * on purpose. Others feed faulty tables to the compile-time order check, and the rest cover id
 * parsing and the fatal stop on a bad position.
 */
#include "rule_registry/registry.h"

#include <array>
#include <initializer_list>
#include <set>
#include <span>
#include <utility>

#include <gtest/gtest.h>

namespace velin::rules {
namespace {

TEST(Registry, RowsAnswerExactlyTheTable) {
  EXPECT_EQ(rule_row(RuleId::kShedBackslashContinuations).description,
            "remove a backslash line continuation");
  EXPECT_EQ(rule_row(RuleId::kAlphabetizeSiblings).description, "alphabetize these siblings");
  EXPECT_EQ(rule_row(RuleId::kFrameDocstrings).description,
            "rewrite a docstring's quotes to `\"\"\"` with the opener and closer on their own lines");
  EXPECT_EQ(rule_id_text(rule_at(0)), "shed-backslash-continuations");
  EXPECT_EQ(rule_id_text(rule_at(41)), "line-overflow");
  // Ties the hand-written constant 33 to the rule expected there; inserting a rewriting rule
  // without raising it fails here.
  EXPECT_EQ(rule_id_text(rule_at(kFirstLintOnlyPosition)), "bare-imports");
}

TEST(Registry, FlagColumnsHaveTheirCounts) {
  // Collects names, not a count, so a failure shows which rule's flag differs.
  std::set<std::string_view> not_keeping;
  size_t preserving = 0;
  for (RuleId id : all_rule_ids()) {
    if (!rule_row(id).keeps_bindings) not_keeping.insert(rule_id_text(id));
    if (rule_row(id).preserves_tree) ++preserving;
  }
  std::set<std::string_view> expected = {
      "prune-inert-imports", "modernize-annotations", "shed-redundant-base", "simplify-comprehensions",
      "group-imports",       "shed-super-args",       "stack-method-chains", "reflow-calls",
      "prefer-fstring",      "reflow-imports",        "band-constants",      "alphabetize-siblings"};
  EXPECT_EQ(not_keeping, expected);
  // Nine of these are the rules that only lint, at positions 33 to 41, which leaves 13 among those
  // that rewrite.
  EXPECT_EQ(preserving, 22u);
  for (size_t i = kFirstLintOnlyPosition; i < kRuleCount; ++i) EXPECT_TRUE(rule_row(i).preserves_tree);
}

// Repeats the compile-time rules on the finished rows, so it also covers the step that copies the
// lists into the table.
TEST(Registry, ListsNameOnlyEarlierRulesAndPeersAreOrdered) {
  std::set<std::string_view> ids;
  for (size_t i = 0; i < kRuleCount; ++i) {
    const RuleRow& row = rule_row(i);
    // `insert` reports false for an id text already seen, which catches two rules sharing one.
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    for (RuleId a : row.after) EXPECT_LT(rule_position(a), i) << row.id;
    size_t last = 0;
    // Needed because `last` starts at 0: a first peer at position 0 is valid but not greater than
    // 0.
    bool first = true;
    for (RuleId p : row.batch_peers) {
      EXPECT_LT(rule_position(p), i) << row.id;
      if (!first) {
        EXPECT_GT(rule_position(p), last) << row.id;
      }
      last = rule_position(p);
      first = false;
    }
  }
  for (RuleId lonely : {RuleId::kShedBackslashContinuations, RuleId::kPruneInertImports,
                        RuleId::kModernizeAnnotations, RuleId::kPreferFstring, RuleId::kAlignComments})
    EXPECT_TRUE(rule_row(lonely).batch_peers.empty()) << rule_id_text(lonely);
  // Of the 31 earlier rules, all but `kModernizeAnnotations`, `kPreferFstring` and
  // `kStackAdjacentStrings`.
  EXPECT_EQ(rule_row(RuleId::kNormalizeCommentSpacing).batch_peers.size(), 28u);
  // Fatal, since the next line reads the third element.
  ASSERT_EQ(rule_row(RuleId::kLineOverflow).after.size(), 3u);
  EXPECT_EQ(rule_row(RuleId::kLineOverflow).after[2], RuleId::kAlignComments);
}

// A named constant, because the array behind a braced list assigned inside `passes` would be gone
// after that statement.
constexpr std::initializer_list<RuleId> kLastRule = {RuleId::kLineOverflow};
// Positions 1 and 0, so descending.
constexpr std::initializer_list<RuleId> kUnordered = {RuleId::kNormalizeLiterals, RuleId::kShedBackslashContinuations};

/// Whether the first `count` rows of a table in registry order pass the order check, with row
/// `swap` traded with the next one and row `late` listing the last rule as a batch peer (either
/// out of range: no such fault).
constexpr bool passes(size_t swap, size_t late, size_t count = kRuleCount) {
  std::array<detail::RuleLists, kRuleCount> rows{};
  for (size_t i = 0; i < kRuleCount; ++i) rows[i].rule = static_cast<RuleId>(i);
  // Passing `kRuleCount` fails this test and leaves the rows alone; the same goes for `late`
  // below.
  if (swap + 1 < kRuleCount) std::swap(rows[swap].rule, rows[swap + 1].rule);
  if (late + 1 < kRuleCount) rows[late].batch_peers = kLastRule;
  return detail::lists_follow_the_registry(std::span<const detail::RuleLists>(rows).first(count));
}

// Each refusal has a single cause: row 3 holds rule 4, row 5 names rule 41, or there are 41 rows
// where 42 are needed. The limit of 32 lies above both unordered ids, so only the strictness flag
// decides the last two.
TEST(Registry, OrderCheckRefusesMisorderedOrLateRows) {
  static_assert(passes(kRuleCount, kRuleCount));
  static_assert(!passes(3, kRuleCount));
  static_assert(!passes(kRuleCount, 5));
  static_assert(!passes(kRuleCount, kRuleCount, 41));
  static_assert(!detail::ascending_before(kUnordered, 32, true));
  static_assert(detail::ascending_before(kUnordered, 32, false));
}

TEST(RuleIds, ParseIsExact) {
  auto ok = parse_rule_id("reflow-calls");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, RuleId::kReflowCalls);
  // Wrong case, outer spaces, a mere prefix and an empty text must each fail and come back
  // unaltered.
  for (std::string_view bad : {"Reflow-Calls", " reflow-calls", "reflow", "reflow-calls ", ""}) {
    auto r = parse_rule_id(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().text(), bad);
  }
  EXPECT_EQ(parse_rule_id("").error().display(), "unknown rule id ``");
  EXPECT_EQ(parse_rule_id("foo").error().display(), "unknown rule id `foo`");
  EXPECT_EQ(parse_rule_id("foo").error().debug(), "ParseRuleIdError(\"foo\")");
  EXPECT_EQ(parse_rule_id("a\"b\n").error().debug(), "ParseRuleIdError(\"a\\\"b\\n\")");
}

// 42 is the first position past the end. The call runs in a child process, so its abort does not
// end the test run.
TEST(RegistryDeathTest, UnregisteredPositionIsFatal) {
  EXPECT_DEATH((void)rule_row(size_t{42}),
               "internal error: entered unreachable code: rule id must be registered");
}

}  // namespace
}  // namespace velin::rules
