/*
 * Follows rule output on its way to a rewritten text: edits are sorted, merged into a batch, woven
 * into one text and parsed again, with a rule-by-rule replay when the combined text fails. The
 * smaller tests build edits by hand, while the `apply_batch` tests mostly run small text rules
 * over a parsed model through `batch_of`. Edits hold offsets into the text the rules read, so a
 * batch is filled from the same model that is then moved into `apply_batch`. The later tests
 * follow old offsets into the new text through `EditDelta` markers, which let a stored analysis
 * outlive an edit.
 */
#include "pipeline/batch.h"

#include <gtest/gtest.h>

#include "pipeline/analysis_cache.h"
#include "pipeline/runner_test_rules.h"

namespace velin::pipeline {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Fix;
using rules::RuleId;
using syntax::TextRange;
using testing::fixed;
using testing::parsed;
using testing::replace_all;
using testing::TextRule;

// Ranges are half-open: `del(3, 7)` removes the bytes at 3 to 6 and leaves the one at 7.
Edit del(uint32_t start, uint32_t end) { return Edit::deletion(TextRange(start, end)); }
Edit rep(uint32_t start, uint32_t end, std::string text) { return Edit::replacement(TextRange(start, end), text); }
Edit ins(uint32_t at, std::string text) { return Edit::insertion(at, std::move(text)); }

// Each edit leaves two markers, for its start and its end, that pair an old offset with a new one.
// Deleting [3, 7) gives {3, 3} and {7, 3}, as both ends of the gap fall together. Inserting two
// bytes at 5 gives {5, 5} and {5, 7}, with the new text between them. Shifts add up: once [4, 9)
// has shrunk to one byte, an insertion at 9 opens at 5.
TEST(WeaveBatch, Markers) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Edit> edits;
    std::string expected_text;
    std::vector<EditDelta> expected_deltas;
  };
  const std::vector<Case> cases = {
      {"no edits", "abc", {}, "abc", {}},
      {"deletion", "0123456789", {del(3, 7)}, "012789", {{3, 3}, {7, 3}}},
      {"insertion", "0123456789", {ins(5, "ab")}, "01234ab56789", {{5, 5}, {5, 7}}},
      {"replacement then insertion at its end",
       "0123456789",
       {rep(4, 9, "x"), ins(9, "yz")},
       "0123xyz9",
       {{4, 4}, {9, 5}, {9, 5}, {9, 7}}},
      {"edit at the very end", "ab", {ins(2, "\n")}, "ab\n", {{2, 2}, {2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WovenText woven = weave_batch(c.text, c.edits);
    EXPECT_EQ(woven.text, c.expected_text);
    EXPECT_EQ(woven.deltas, c.expected_deltas);
  }
}

// [2, 6) and [4, 8) share the bytes at 4 and 5. `weave_batch` ends the process on such input
// instead of returning an error, so callers have to rule out overlap first.
TEST(WeaveBatchDeathTest, OverlapIsABrokenInvariant) {
  std::vector<Edit> edits = {rep(2, 6, "x"), del(4, 8)};
  EXPECT_DEATH((void)weave_batch("0123456789", edits), "^invariant: sorted edits with no overlap weave\n");
}

// Touching is no conflict: an insertion at either end of a replaced span is accepted, and so are
// two equal insertions at one offset. A conflict needs a shared byte, as [4, 9) and [8, 10) share
// the one at 8, or an insertion strictly inside a span.
TEST(OverlapsBatch, Cases) {
  struct Case {
    std::string name;
    std::vector<Edit> pending;
    std::vector<Edit> incoming;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"empty batch", {}, {del(0, 3)}, false},
      {"insertion at a replacement's end", {rep(4, 9, "x")}, {ins(9, "y")}, false},
      {"insertion at a replacement's start", {rep(4, 9, "x")}, {ins(4, "y")}, false},
      {"deletion reaching into a replacement", {rep(4, 9, "x")}, {del(8, 10)}, true},
      {"insertion strictly inside", {rep(4, 9, "x")}, {ins(6, "y")}, true},
      {"incoming before pending, overlapping", {del(5, 9)}, {del(2, 6)}, true},
      {"two insertions at one offset", {ins(3, "a")}, {ins(3, "a")}, false},
      {"disjoint", {del(0, 2), del(6, 8)}, {del(3, 5), del(9, 10)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch;
    // `members` stays empty, so the answer has to come from the edit list alone.
    batch.edits = c.pending;
    EXPECT_EQ(overlaps_batch(batch, c.incoming), c.expected);
  }
}

// Edits merge by content, not by arrival: at offset 3 the incoming "a" goes ahead of the pending
// "b". Both equal "b" insertions stay, since a merge must not drop one member's edit as a
// duplicate of another's.
TEST(AddToBatch, MergesInEditOrderPendingFirst) {
  TextRule a(rules::RuleId::kShedBackslashContinuations, {});
  TextRule b(rules::RuleId::kNormalizeLiterals, {});
  Batch batch;
  add_to_batch(batch, 0, a, {ins(3, "b"), del(5, 6)});
  add_to_batch(batch, 1, b, {del(0, 1), ins(3, "a"), ins(3, "b")});
  ASSERT_EQ(batch.members.size(), 2u);
  EXPECT_EQ(batch.members[0].index, 0u);
  // The member points at the caller's own rule object, so a rule has to outlive the batches it is
  // in.
  EXPECT_EQ(batch.members[1].rule, &b);
  EXPECT_EQ(batch.edits, (std::vector<Edit>{del(0, 1), ins(3, "a"), ins(3, "b"), ins(3, "b"), del(5, 6)}));
}

TEST(AddToBatch, MergesEachMemberIntoThePendingList) {
  TextRule rule(rules::RuleId::kShedBackslashContinuations, {});
  struct Case {
    const char* name;
    std::vector<std::vector<Edit>> members;
    std::vector<Edit> merged;
  };
  // Each member's list is already sorted, and so is the merged one after each step. In the
  // interleaved case it grows from two edits to five and then to seven, with `ins(4, "y")` landing
  // between [2, 3) and [5, 6).
  const std::vector<Case> cases = {
      {"incoming all before",
       {{del(5, 6), del(8, 9)}, {ins(0, "a"), del(1, 2)}},
       {ins(0, "a"), del(1, 2), del(5, 6), del(8, 9)}},
      {"incoming all after", {{del(1, 2)}, {del(5, 6), ins(9, "z")}}, {del(1, 2), del(5, 6), ins(9, "z")}},
      {"interleaved over three members",
       {{del(2, 3), del(8, 9)}, {del(0, 1), del(5, 6), ins(12, "x")}, {ins(4, "y"), del(10, 11)}},
       {del(0, 1), del(2, 3), ins(4, "y"), del(5, 6), del(8, 9), del(10, 11), ins(12, "x")}},
      {"equal edits, one list empty",
       {{ins(3, "b")}, {}, {ins(3, "b"), rep(3, 4, "c")}},
       {ins(3, "b"), ins(3, "b"), rep(3, 4, "c")}},
  };
  for (const Case& c : cases) {
    Batch batch;
    for (size_t i = 0; i < c.members.size(); ++i)
      add_to_batch(batch, static_cast<uint32_t>(i), rule, c.members[i]);
    // A member without edits is still recorded: the last case counts three members although the
    // second brings nothing.
    EXPECT_EQ(batch.members.size(), c.members.size()) << c.name;
    EXPECT_EQ(batch.edits, c.merged) << c.name;
  }
}

// `FixUse::kEditsOnly` changes only what is kept: the edits have to equal those of the default
// call, while `fixes` comes back empty.
TEST(RuleEditsSorted, EditsOnlyGivesTheSameListWithoutFixes) {
  source::SourceContext model = parsed("x = 123456\n");
  struct Case {
    const char* name;
    std::vector<Fix> fixes;
  };
  const std::vector<Case> cases = {
      {"one fix out of order", {Fix{{del(8, 9), rep(4, 5, "a long replacement text")}}}},
      {"several fixes", {Fix{{del(8, 9)}}, Fix{{rep(4, 5, "another long replacement"), ins(6, "z")}}}},
  };
  for (const Case& c : cases) {
    TextRule rule(rules::RuleId::kShedBackslashContinuations, fixed(c.fixes));
    std::optional<RuleEdits> kept = rule_edits_sorted(rule, model);
    std::optional<RuleEdits> only = rule_edits_sorted(rule, model, FixUse::kEditsOnly);
    ASSERT_TRUE(kept.has_value() && only.has_value()) << c.name;
    // The fixes stay as the rule gave them, inner edit order included; sorting affects the flat
    // `edits` list alone.
    EXPECT_EQ(kept->fixes, c.fixes) << c.name;
    EXPECT_TRUE(only->fixes.empty()) << c.name;
    EXPECT_EQ(only->edits, kept->edits) << c.name;
  }
}

TEST(RunRuleForBatch, SortsEditsAndDropsSelfOverlap) {
  source::SourceContext model = parsed("x = 123456\n");
  TextRule sorted(rules::RuleId::kShedBackslashContinuations,
                  fixed({Fix{{del(8, 9)}}, Fix{{del(4, 5), ins(6, "z")}}}));
  std::optional<RuleEdits> edits = run_rule_for_batch(sorted, model);
  ASSERT_TRUE(edits.has_value());
  EXPECT_EQ(edits->fixes.size(), 2u);
  EXPECT_EQ(edits->edits, (std::vector<Edit>{del(4, 5), ins(6, "z"), del(8, 9)}));

  // [4, 7) and [6, 8) share the byte at 6. `run_rule_for_batch` returns nothing for such a rule,
  // whereas `rule_edits_sorted` still hands over the list, so its result needs an overlap check
  // before weaving.
  TextRule overlapping(rules::RuleId::kShedBackslashContinuations, fixed({Fix{{del(4, 7)}}, Fix{{del(6, 8)}}}));
  EXPECT_FALSE(run_rule_for_batch(overlapping, model).has_value());
  EXPECT_TRUE(rule_edits_sorted(overlapping, model).has_value());

  // A fix without edits counts as no change, and the result is an empty optional, not a
  // `RuleEdits` with an empty list.
  TextRule nothing(rules::RuleId::kShedBackslashContinuations, fixed({Fix{}}));
  EXPECT_FALSE(rule_edits_sorted(nothing, model).has_value());
}

// The rules run on the same unchanged `model`, so the merged edits refer to one text. A rule that
// returns nothing is left out, so `members` can be shorter than the list passed in. Nothing here
// asks `overlaps_batch`; callers must pass rules whose edits do not collide.
Batch batch_of(std::initializer_list<std::pair<const Rule*, uint32_t>> members, const source::SourceContext& model) {
  Batch batch;
  for (auto [rule, index] : members) {
    std::optional<RuleEdits> edits = run_rule_for_batch(*rule, model);
    if (edits.has_value()) add_to_batch(batch, index, *rule, std::move(edits->edits));
  }
  return batch;
}

TEST(ApplyBatch, EmptyBatchKeepsTheSource) {
  source::SourceContext model = parsed("x = 1\n");
  // Taken before the move: the same address in the result shows that the file object was passed
  // along, not built anew from equal text.
  const source::SourceFile* file = &model.file();
  auto result = apply_batch(Batch{}, std::move(model), SemanticCheck{});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(&result->file(), file);
}

TEST(ApplyBatch, AppliesEveryMembersEdits) {
  TextRule a(rules::RuleId::kShedBackslashContinuations, replace_all("1", "10"));
  TextRule b(rules::RuleId::kNormalizeLiterals, replace_all("y", "why"));
  source::SourceContext model = parsed("x = 1\ny = 2\n");
  // Both edits carry offsets of the original text, "1" at 4 and "y" at 6. The second needs no
  // correction for the byte the first one adds, because weaving applies them together.
  Batch batch = batch_of({{&a, 0}, {&b, 1}}, model);
  auto result = apply_batch(std::move(batch), std::move(model), SemanticCheck{});
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(), "x = 10\nwhy = 2\n");
}

TEST(ApplyBatch, SingleRuleThatBreaksTheTextIsNamed) {
  TextRule breaker(rules::RuleId::kStripNoneReturn, replace_all("1", "(1"));
  source::SourceContext model = parsed("x = 1\n");
  Batch result_batch = batch_of({{&breaker, 3}}, model);
  auto result = apply_batch(std::move(result_batch), std::move(model), SemanticCheck{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "rule `strip-none-return` produced output that did not parse");
  EXPECT_TRUE(std::holds_alternative<source::reparse::DidNotParse>(result.error().reason));
}

TEST(WovenSize, CountsInsertionsAndDeletions) {
  EXPECT_EQ(woven_size(10, std::vector<Edit>{}), 10u);
  // Only the old size and the edits are needed, not the text: 10 - 4 + 3 - 1 = 8, the last term
  // being [7, 9) shrinking to one byte.
  EXPECT_EQ(woven_size(10, std::vector<Edit>{del(0, 4), ins(6, "abc"), rep(7, 9, "x")}), 8u);
  // Past 32 bits: counted without wrapping.
  EXPECT_EQ(woven_size(kMaxTextSize, std::vector<Edit>{ins(0, "ab")}), kMaxTextSize + 2);
}

// A text past what 32-bit offsets address fails the file with the rule named, never the
// process; the limit stands in for 4 GiB so that the test needs no such text.
TEST(ApplyBatch, TextPastTheSizeLimitFailsNamingTheRule) {
  struct Case {
    std::string name;
    uint64_t max_size;
    std::string expected;  // the error message; empty when the batch applies
  };
  const std::vector<Case> cases = {
      {"within the limit", 15, ""},
      // Replayed one member at a time: the first member's text (13 bytes) fits, the second's
      // (15 bytes) does not.
      {"the member whose own edits pass it", 14,
       "rule `normalize-literals` produced output of 15 bytes, past the 4 GiB a file may hold"},
      {"the first member already", 12,
       "rule `shed-backslash-continuations` produced output of 13 bytes, past the 4 GiB a file may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextRule a(rules::RuleId::kShedBackslashContinuations, replace_all("1", "10"));
    TextRule b(rules::RuleId::kNormalizeLiterals, replace_all("y", "why"));
    source::SourceContext model = parsed("x = 1\ny = 2\n");
    Batch batch = batch_of({{&a, 0}, {&b, 1}}, model);
    // The limit is inclusive: the 12 bytes grow to 15 with both members, and a limit of 15 passes.
    // The message speaks of 4 GiB whatever limit is given.
    auto result = apply_batch(std::move(batch), std::move(model), SemanticCheck{}, c.max_size);
    if (c.expected.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message();
      EXPECT_EQ(result->text(), "x = 10\nwhy = 2\n");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), c.expected);
      EXPECT_TRUE(std::holds_alternative<source::reparse::TooLarge>(result.error().reason));
    }
  }
  // A batch of one names its rule in the same way: six bytes become nine, past the limit of 8.
  TextRule grower(rules::RuleId::kStripNoneReturn, replace_all("1", "1234"));
  source::SourceContext model = parsed("x = 1\n");
  Batch single = batch_of({{&grower, 3}}, model);
  auto result = apply_batch(std::move(single), std::move(model), SemanticCheck{}, 8);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "rule `strip-none-return` produced output of 9 bytes, past the 4 GiB a file may hold");
}

// "return 1" parses, so only the semantic check can reject it, for a `return` outside a function.
TEST(ApplyBatch, SemanticErrorFailsWhenTheInputWasClean) {
  TextRule returner(rules::RuleId::kShedBackslashContinuations, replace_all("x = 1", "return 1"));
  SemanticCheck check{.enabled = true, .major = 3, .minor = 10};
  source::SourceContext model = parsed("x = 1\n");
  Batch result_batch = batch_of({{&returner, 0}}, model);
  auto result = apply_batch(std::move(result_batch), std::move(model), check);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "rule `shed-backslash-continuations` produced output that did not compile: 'return' outside function");

  // The first model was moved away, so a fresh one is parsed. With a default `SemanticCheck` the
  // same output is accepted.
  source::SourceContext again = parsed("x = 1\n");
  Batch unchecked_batch = batch_of({{&returner, 0}}, again);
  auto unchecked = apply_batch(std::move(unchecked_batch), std::move(again), SemanticCheck{});
  ASSERT_TRUE(unchecked.ok());
  EXPECT_EQ(unchecked->text(), "return 1\n");
}

// The first rule wraps the value in brackets; the second closes a parenthesis it opens only when
// the text has no bracket yet, which breaks the combined output but not the first rule's.
TextRule::RewriteFn open_paren_unless_bracketed(bool always) {
  return [always](std::string_view text) {
    if (!always && text.find('[') != std::string_view::npos) return std::vector<Fix>{};
    auto end = static_cast<uint32_t>(text.size() - 1);
    return std::vector<Fix>{Fix{{Edit::insertion(end, "(")}}};
  };
}

// Both rules read "x = 1\n", so the batch weaves "x = [1](\n", which does not parse. In the replay
// the second rule runs afresh on the first one's output, sees the bracket and changes nothing.
// Reusing the stored edits would only rebuild the failing text.
TEST(ApplyBatch, FailedBatchIsReplayedRuleByRule) {
  TextRule wrap(rules::RuleId::kShedBackslashContinuations, replace_all("1", "[1]"));
  TextRule opener(rules::RuleId::kNormalizeLiterals, open_paren_unless_bracketed(false));
  source::SourceContext model = parsed("x = 1\n");
  Batch batch = batch_of({{&wrap, 0}, {&opener, 1}}, model);
  // Without an edit from both rules, the success below would say nothing about the replay.
  ASSERT_EQ(batch.edits.size(), 2u);
  auto result = apply_batch(std::move(batch), std::move(model), SemanticCheck{});
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(), "x = [1]\n");
}

// Here the second rule ignores the bracket, so its replay step yields "x = [1](\n" again. The
// first step, "x = [1]\n", parses, which leaves the second rule to be named.
TEST(ApplyBatch, ReplayNamesTheMemberThatBreaksTheText) {
  TextRule wrap(rules::RuleId::kShedBackslashContinuations, replace_all("1", "[1]"));
  TextRule opener(rules::RuleId::kNormalizeLiterals, open_paren_unless_bracketed(true));
  source::SourceContext model = parsed("x = 1\n");
  Batch result_batch = batch_of({{&wrap, 0}, {&opener, 1}}, model);
  auto result = apply_batch(std::move(result_batch), std::move(model), SemanticCheck{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "rule `normalize-literals` produced output that did not parse");
}

// Cell boundaries are text offsets and must move with the edits: each cell gains two bytes of
// brackets, so {0, 6, 12} becomes {0, 8, 16}. The parenthesis inserted at 11 breaks the combined
// text, so the boundaries have to come out right through the replay as well.
TEST(ApplyBatch, NotebookReplayKeepsCellBoundaries) {
  std::string text = "x = 1\ny = 1\n";
  auto model = source::parse_source(text, "nb.ipynb", source::SourceKind::kNotebook, {0, 6, 12});
  ASSERT_TRUE(model.ok());
  TextRule wrap(rules::RuleId::kShedBackslashContinuations, replace_all("1", "[1]"));
  TextRule opener(rules::RuleId::kNormalizeLiterals, open_paren_unless_bracketed(false));
  Batch batch = batch_of({{&wrap, 0}, {&opener, 1}}, *model);
  auto result = apply_batch(std::move(batch), std::move(model).value(), SemanticCheck{});
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(), "x = [1]\ny = [1]\n");
  EXPECT_EQ(result->cell_boundaries(), (source::CellBoundaries{0, 8, 16}));
}

TEST(MapOffsetThroughMarkers, Cases) {
  // A replacement of [4, 9) by one byte and an insertion of two bytes at 12.
  const std::vector<EditDelta> deltas = {{4, 4}, {9, 5}, {12, 8}, {12, 10}};
  struct Case {
    uint32_t offset;
    std::optional<uint32_t> expected;
  };
  // An offset outside the replaced span takes the shift of the last marker at or before it: -4
  // from 9 on, -2 from 12 on, so 11 maps to 7 and 20 to 18. Offsets inside the span, its start 4
  // included, have no counterpart. At the insertion point 12 the later marker wins, giving 10,
  // behind the inserted bytes.
  const std::vector<Case> cases = {
      {0, 0u}, {3, 3u}, {4, std::nullopt}, {8, std::nullopt}, {9, 5u}, {11, 7u}, {12, 10u}, {20, 18u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(map_offset_through_markers(c.offset, deltas), c.expected);
  }
}

// A minimal analysis that can be carried: one offset, filed under the bindings id, so that
// carrying can be tested without real bindings.
struct FakeTable {
  static constexpr source::FacetId kFacetId = source::FacetId::kBindings;
  uint32_t site;

  static std::optional<FakeTable> carry_through_batch(const FakeTable& table, std::span<const EditDelta> deltas) {
    auto site = map_offset_through_markers(table.site, deltas);
    // One offset without a counterpart gives up the whole table, since a stale offset would point
    // at the wrong text.
    if (!site.has_value()) return std::nullopt;
    return FakeTable{*site};
  }
};

source::StoredFacet stored_table(uint32_t site) {
  return source::StoredFacet{&source::kFacetTypeOf<FakeTable>, nullptr,
                             std::make_shared<const FakeTable>(FakeTable{site})};
}

// The markers describe [2, 4) shrinking to one byte, so a table at 10 moves to 9, while one at 3
// lies inside the edit and is dropped. A false flag outranks the rest: the outcome is `kDeclined`
// with or without a table.
TEST(CarriedBindings, Outcomes) {
  const std::vector<EditDelta> deltas = {{2, 2}, {4, 3}};
  source::StoredFacet table = stored_table(10);
  source::StoredFacet inside = stored_table(3);
  const source::FacetId bindings = source::FacetId::kBindings;

  EXPECT_EQ(carry_through_batch(bindings, "a", true, std::nullopt, deltas).outcome, CarryOutcome::kAbsent);
  EXPECT_EQ(carry_through_batch(bindings, "a", false, std::nullopt, deltas).outcome, CarryOutcome::kDeclined);
  BatchCarry declined = carry_through_batch(bindings, "a", false, table, deltas);
  EXPECT_EQ(declined.outcome, CarryOutcome::kDeclined);
  EXPECT_FALSE(declined.slot.has_value());
  BatchCarry dropped = carry_through_batch(bindings, "a", true, inside, deltas);
  EXPECT_EQ(dropped.outcome, CarryOutcome::kDropped);
  EXPECT_FALSE(dropped.slot.has_value());
  BatchCarry carried = carry_through_batch(bindings, "a", true, table, deltas);
  ASSERT_EQ(carried.outcome, CarryOutcome::kCarried);
  EXPECT_EQ(source::stored_analysis<FakeTable>(*carried.slot).site, 9u);
}

TEST(ApplyBatch, CarriesBindingsOnlyWhenEveryMemberKeepsThem) {
  TextRule keeper(rules::RuleId::kShedBackslashContinuations, replace_all("1", "100"));
  TextRule remover(rules::RuleId::kPruneInertImports, replace_all("2", "200"));
  ASSERT_TRUE(keeper.keeps_bindings());
  ASSERT_FALSE(remover.keeps_bindings());

  source::SourceContext model = parsed("x = 1\ny = 2\n");
  source::put_facet<FakeTable>(model, FakeTable{6});
  Batch kept_batch = batch_of({{&keeper, 0}}, model);
  auto kept = apply_batch(std::move(kept_batch), std::move(model), SemanticCheck{});
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(source::peek_facet<FakeTable>(*kept));
  // Offset 6 is the "y" of the second line; "1" growing to "100" puts two more bytes before it.
  EXPECT_EQ(source::peek_facet<FakeTable>(*kept).analysis->site, 8u);

  source::SourceContext other = parsed("x = 1\ny = 2\n");
  source::put_facet<FakeTable>(other, FakeTable{6});
  // The remover's edit lies at 10, past the table's offset, so the offset itself could still be
  // mapped. The table is gone because a single member that does not keep bindings decides for the
  // whole batch.
  Batch declined_batch = batch_of({{&keeper, 0}, {&remover, 2}}, other);
  auto declined = apply_batch(std::move(declined_batch), std::move(other), SemanticCheck{});
  ASSERT_TRUE(declined.ok());
  EXPECT_FALSE(source::peek_facet<FakeTable>(*declined));
}

// Each case is one edit of `text`; `site` is an offset of the old text on a name inside the
// replaced span, and `mapped` where it lands in the new text through the refined markers (none
// when the edit keeps its single pair and the site does not map).
TEST(RefineMarkers, MapsNamesInsideLayoutEditsOnly) {
  struct Case {
    std::string name;
    std::string text;
    Edit edit;
    uint32_t site;
    std::optional<uint32_t> mapped;
  };
  // In the first three cases only spacing, line breaks, a continuation or a trailing comma differ,
  // so the names can be paired: "b" at 8 moves to 17 once each element has its own line. In the
  // others a word, a separator or the number of elements changes, and the inner site stays
  // unmapped.
  const Case cases[] = {
      {"a list spread one element per line", "x = [a, b]\n", rep(5, 9, "\n    a,\n    b,\n"), 8, 17},
      {"arguments joined back", "f(\n    a,\n    b,\n)\n", rep(2, 17, "a, b"), 14, 5},
      {"a continuation removed", "x = a + \\\n    b\n", rep(4, 15, "a + b"), 14, 8},
      {"a renamed name keeps the pair", "x = [a, b]\n", rep(5, 9, "a, c"), 8, std::nullopt},
      {"words joined keep the pair", "x = not  y\n", rep(4, 10, "noty"), 9, std::nullopt},
      {"a dropped comma before an element keeps the pair", "f(a, b)\n", rep(2, 6, "a b"), 5, std::nullopt},
      {"a text of another length keeps the pair", "x = [a, b]\n", rep(5, 9, "a, b, c"), 8, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The woven markers hold one pair for the edit, so a site inside it maps only if
    // `refine_markers` adds markers between the two.
    WovenText woven = weave_batch(c.text, std::span(&c.edit, 1));
    std::vector<EditDelta> refined = refine_markers(c.text, woven.text, woven.deltas);
    EXPECT_TRUE(primitives::edit::deltas_in_source_order(refined));
    EXPECT_EQ(map_offset_through_markers(c.site, refined), c.mapped);
    if (c.mapped) {
      EXPECT_EQ(woven.text[*c.mapped], c.text[c.site]);
    }
    // Offsets outside the edit map as through the batch's own markers.
    EXPECT_EQ(map_offset_through_markers(0, refined), map_offset_through_markers(0, woven.deltas));
    // This is the final newline, at or past the end of the edit in each case, so it checks that
    // the total shift is unchanged.
    const auto last = static_cast<uint32_t>(c.text.size() - 1);
    EXPECT_EQ(map_offset_through_markers(last, refined), map_offset_through_markers(last, woven.deltas));
  }
}

}  // namespace
}  // namespace velin::pipeline
