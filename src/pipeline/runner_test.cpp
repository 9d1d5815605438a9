/*
 * Drives run_rules and run_all_rules with text-computed rules and checks when a batch is shared,
 * when it is applied early, and what reaches the sink. Most cases build a pipeline of TextRule
 * objects, parse a small module, run it, and compare the final text, the logged input texts and
 * the reported ranges. The logs tell whether a rule saw the opening text of a batch or the text
 * after a flush, which the final text alone often cannot show. Rule ids matter here, because they
 * decide which rules may join a pending batch. The last case runs the same inputs through both
 * kinds of sink and compares the results.
 */
#include "pipeline/runner.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/runner_test_rules.h"

namespace velin::pipeline {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Fix;
using rules::RuleId;
using syntax::TextRange;
using testing::fixed;
using testing::parsed;
using testing::pipeline_of_rules;
using testing::replace_all;
using testing::TextRule;

// Batch peers used below: normalize-literals may join shed-backslash-continuations; strip-none-return
// may join both and prune-inert-imports; modernize-annotations joins nothing.
constexpr RuleId kShed = RuleId::kShedBackslashContinuations;
constexpr RuleId kLiterals = RuleId::kNormalizeLiterals;
constexpr RuleId kStrip = RuleId::kStripNoneReturn;
constexpr RuleId kModernize = RuleId::kModernizeAnnotations;

// Reduces each diagnostic to its rule and range, so that expectations can be written as short
// lists. Order is kept, since the order of findings is part of what the callers compare.
std::vector<std::pair<RuleId, TextRange>> format_findings(const std::vector<Diagnostic>& sink) {
  std::vector<std::pair<RuleId, TextRange>> out;
  for (const Diagnostic& d : sink) {
    // A non-fatal check, so a wrong severity is reported and the comparison of the whole list
    // still runs.
    EXPECT_EQ(d.severity, diagnostics::Severity::kFormat);
    out.emplace_back(d.rule, d.range);
  }
  return out;
}

TEST(RunRules, EmptyRangeRunsNothing) {
  std::vector<std::string> seen;
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("1", "2"), {}, &seen));
  source::SourceContext model = parsed("x = 1\n");
  // Taken before the model is moved into the run. Finding the same address afterwards shows that
  // the file object was handed through and not built again.
  const source::SourceFile* file = &model.file();
  // The range [1, 1) is valid in a pipeline of one rule, because end may equal the size. The loop
  // body does not run, and the closing flush gives the model back with its empty batch.
  auto result = run_rules(pipeline, std::move(model), nullptr, 1, 1);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(&result->file(), file);
  EXPECT_TRUE(seen.empty());
}

TEST(RunRulesDeathTest, RangeOutsideThePipeline) {
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, {}));
  // The end 2 exceeds the pipeline's size of 1, so the check aborts before a rule runs. The cast
  // to void is needed because run_rules is nodiscard.
  EXPECT_DEATH((void)run_rules(pipeline, parsed("x = 1\n"), nullptr, 0, 2),
               "^invariant: rule range lies inside the pipeline\n");
}

TEST(RunRules, PeersShareTheOpeningText) {
  // The rules log through a raw pointer to this vector, so it has to outlive the run.
  std::vector<std::string> seen;
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("1", "10"), {}, &seen),
                                        TextRule(kLiterals, replace_all("2", "20"), {}, &seen));
  std::vector<Diagnostic> sink;
  auto result = run_all_rules(pipeline, parsed("x = 1\ny = 2\n"), &sink);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(), "x = 10\ny = 20\n");
  // Equal entries show that the second rule ran before the first one's edit was applied. Its
  // finding below therefore stays at offset 10 and is not shifted by the byte that 10 adds.
  EXPECT_EQ(seen, (std::vector<std::string>{"x = 1\ny = 2\n", "x = 1\ny = 2\n"}));
  // Both diagnostics refer to the text the batch opened on.
  EXPECT_EQ(format_findings(sink), (std::vector<std::pair<RuleId, TextRange>>{{kShed, TextRange(4, 5)},
                                                                              {kLiterals, TextRange(10, 11)}}));
}

TEST(RunRules, AMemberOutsideThePeersFlushesFirst) {
  std::vector<std::string> seen;
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("1", "10"), {}, &seen),
                                        TextRule(kModernize, replace_all("2", "20"), {}, &seen));
  std::vector<Diagnostic> sink;
  auto result = run_all_rules(pipeline, parsed("x = 1\ny = 2\n"), &sink);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(), "x = 10\ny = 20\n");
  // The annotation rule is no peer of the pending one, so the batch is applied before it runs and
  // its log shows the changed text. Turning 1 into 10 adds one byte, which moves the 2 from offset
  // 10 to offset 11 in the ranges below.
  EXPECT_EQ(seen, (std::vector<std::string>{"x = 1\ny = 2\n", "x = 10\ny = 2\n"}));
  EXPECT_EQ(format_findings(sink), (std::vector<std::pair<RuleId, TextRange>>{{kShed, TextRange(4, 5)},
                                                                              {kModernize, TextRange(11, 12)}}));
}

TEST(RunRules, PeersOfEveryPendingMemberJoin) {
  // strip-none-return may join both earlier rules; all three see the opening text.
  std::vector<std::string> seen;
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("1", "10"), {}, &seen),
                                        TextRule(kLiterals, replace_all("2", "20"), {}, &seen),
                                        TextRule(kStrip, replace_all("3", "30"), {}, &seen));
  // With a null sink the run asks the rules for FixUse::kEditsOnly, so batching is exercised here
  // without fixes being kept.
  auto result = run_all_rules(pipeline, parsed("a = 1\nb = 2\nc = 3\n"), nullptr);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(), "a = 10\nb = 20\nc = 30\n");
  EXPECT_EQ(seen, std::vector<std::string>(3, "a = 1\nb = 2\nc = 3\n"));
}

TEST(RunRules, RuleWithSelfOverlappingEditsContributesNothing) {
  // The two deletions both cover byte 6, so the first rule's edits cannot be applied together. The
  // whole rule is dropped, not just one of its fixes, and the next rule still runs: its y sits at
  // offset 10, right after the ten bytes of the first line.
  Pipeline pipeline =
      pipeline_of_rules(TextRule(kShed, fixed({Fix{{Edit::deletion(TextRange(4, 7))}},
                                               Fix{{Edit::deletion(TextRange(6, 8))}}})),
                        TextRule(kLiterals, replace_all("y", "z")));
  std::vector<Diagnostic> sink;
  auto result = run_all_rules(pipeline, parsed("x = 12345\ny = 1\n"), &sink);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(), "x = 12345\nz = 1\n");
  EXPECT_EQ(format_findings(sink), (std::vector<std::pair<RuleId, TextRange>>{{kLiterals, TextRange(10, 11)}}));
}

// Replaces the byte before each "4" together with the "4".
TextRule::RewriteFn join_before_four() {
  // The text must not start with a 4: the range begins one byte before the match, and the unsigned
  // subtraction would wrap at offset 0. In x = a234567 the 4 is at offset 7, so end is 8 and the
  // range is (6, 8).
  return [](std::string_view text) {
    std::vector<Fix> fixes;
    for (size_t at = text.find('4'); at != std::string_view::npos; at = text.find('4', at + 1)) {
      auto end = static_cast<uint32_t>(at + 1);
      fixes.push_back(Fix{{Edit::replacement(TextRange(end - 2, end), "Z")}});
    }
    return fixes;
  };
}

TEST(RunRules, OverlapWithThePendingBatchFlushesAndRunsAgain) {
  std::vector<std::string> seen;
  // The first rule replaces (5, 7) and the second wants (6, 8), so they collide on byte 6 although
  // the rules are peers. The pending edit is applied, and the second rule runs again on x =
  // abc4567, where it replaces c4 instead of 34.
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("23", "bc")),
                                        TextRule(kLiterals, join_before_four(), {}, &seen));
  std::vector<Diagnostic> sink;
  auto result = run_all_rules(pipeline, parsed("x = a234567\n"), &sink);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(), "x = abZ567\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"x = a234567\n", "x = abc4567\n"}));
  // The second rule's diagnostic is the one of its second run.
  ASSERT_EQ(sink.size(), 2u);
  EXPECT_EQ(sink[1].rule, kLiterals);
  // Both attempts give the range (6, 8), because bc is as long as 23. That the first attempt's fix
  // was dropped shows in the list's size of two.
  EXPECT_EQ(sink[1].range, TextRange(6, 8));
  EXPECT_EQ(sink[1].fix->edits, (std::vector<Edit>{Edit::replacement(TextRange(6, 8), "Z")}));
}

TEST(RunRules, RerunThatFindsNothingContributesNothing) {
  Pipeline pipeline =
      pipeline_of_rules(TextRule(kShed, replace_all("23", "bc")), TextRule(kLiterals, replace_all("34", "cd")));
  std::vector<Diagnostic> sink;
  auto result = run_all_rules(pipeline, parsed("x = a234567\n"), &sink);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(), "x = abc4567\n");
  EXPECT_EQ(format_findings(sink), (std::vector<std::pair<RuleId, TextRange>>{{kShed, TextRange(5, 7)}}));
}

TEST(RunRules, InsertionsAtOneOffsetOrderByText) {
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, fixed({Fix{{Edit::insertion(4, "b")}}})),
                                        TextRule(kLiterals, fixed({Fix{{Edit::insertion(4, "a")}}})));
  auto result = run_all_rules(pipeline, parsed("x = 1\n"), nullptr);
  ASSERT_TRUE(result.ok()) << result.error().message();
  // The b comes from the earlier rule, yet a stands first in the result.
  EXPECT_EQ(result->text(), "x = ab1\n");

  // Offsets come before text: the first rule's insertion at 5 lands last, while at offset 4 the
  // underscore (0x5F) sorts before a (0x61).
  Pipeline inserts = pipeline_of_rules(TextRule(kShed, fixed({Fix{{Edit::insertion(5, "1")}}})),
                                       TextRule(kLiterals, fixed({Fix{{Edit::insertion(4, "a")}}})),
                                       TextRule(kStrip, fixed({Fix{{Edit::insertion(4, "_")}}})));
  auto ordered = run_all_rules(inserts, parsed("x = 1\n"), nullptr);
  ASSERT_TRUE(ordered.ok()) << ordered.error().message();
  EXPECT_EQ(ordered->text(), "x = _a11\n");

  // Equal insertions at one offset are both applied and not merged into one.
  Pipeline twice = pipeline_of_rules(TextRule(kShed, fixed({Fix{{Edit::insertion(4, "1")}}})),
                                     TextRule(kLiterals, fixed({Fix{{Edit::insertion(4, "1")}}})));
  auto both = run_all_rules(twice, parsed("x = 1\n"), nullptr);
  ASSERT_TRUE(both.ok()) << both.error().message();
  EXPECT_EQ(both->text(), "x = 111\n");
}

TEST(RunRules, SuppressedFixesAreNeitherAppliedNorReported) {
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("1", "10")));
  std::vector<Diagnostic> sink;
  auto result = run_all_rules(pipeline,
                              parsed("x = 1\n"
                                     "# velin: off\n"
                                     "y = 1\n"
                                     "# velin: on\n"
                                     "z = 1\n"),
                              &sink);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text(),
            "x = 10\n"
            "# velin: off\n"
            "y = 1\n"
            "# velin: on\n"
            "z = 10\n");
  // The rule itself returns three fixes, one per 1. The one between the off and on comments is
  // dropped before it reaches the sink.
  EXPECT_EQ(sink.size(), 2u);
}

TEST(RunRules, FailedBatchStopsTheRun) {
  std::vector<std::string> seen;
  // The unclosed parenthesis makes the batch's result unparsable. The second rule is no peer, so
  // the batch is applied, and fails, before that rule is run; its log stays empty.
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("1", "(1")),
                                        TextRule(kModernize, replace_all("x", "y"), {}, &seen));
  std::vector<Diagnostic> sink;
  auto result = run_all_rules(pipeline, parsed("x = 1\n"), &sink);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "rule `shed-backslash-continuations` produced output that did not parse");
  EXPECT_TRUE(seen.empty());
}

TEST(RunRules, SemanticCheckFollowsTheInput) {
  // A return at module level parses but does not compile, so the failure can only come from the
  // semantic check and not from the parser.
  Pipeline returner = pipeline_of_rules(TextRule(kShed, replace_all("y = 2", "return 2")));
  auto clean = run_all_rules(returner, parsed("x = 1\ny = 2\n"), nullptr);
  ASSERT_FALSE(clean.ok());
  EXPECT_EQ(clean.error().message(),
            "rule `shed-backslash-continuations` produced output that did not compile: 'return' outside function");

  // Input that already fails the checks is not checked again after a batch.
  auto dirty = run_all_rules(returner, parsed("return 1\ny = 2\n"), nullptr);
  ASSERT_TRUE(dirty.ok()) << dirty.error().message();
  EXPECT_EQ(dirty->text(), "return 1\nreturn 2\n");
}

// The fixes a run keeps as `AppliedFixes` become, once asked, the very diagnostics a list sink
// receives as the run goes.
TEST(RunRules, AppliedFixesBecomeTheSinksDiagnostics) {
  struct Case {
    std::string name;
    // A factory and not a pipeline, because each case is run twice and each run gets its own.
    std::function<Pipeline()> pipeline;
    std::string text;
    // Rules with at least one applied fix, in run order.
    std::vector<RuleId> fired;
  };
  const std::vector<Case> cases = {
      {"peers share a batch",
       [] {
         // The 1 occurs twice in the text, so three fixes are kept while rules() lists two
         // entries, one per rule run.
         return pipeline_of_rules(TextRule(kShed, replace_all("1", "10")),
                                  TextRule(kLiterals, replace_all("2", "20")));
       },
       "x = 1\ny = 2\nz = 1\n",
       {kShed, kLiterals}},
      {"an outsider flushes first",
       [] {
         return pipeline_of_rules(TextRule(kShed, replace_all("1", "10")),
                                  TextRule(kModernize, replace_all("2", "20")));
       },
       "x = 1\ny = 2\n",
       {kShed, kModernize}},
      {"an overlap runs the rule again",
       [] {
         return pipeline_of_rules(TextRule(kShed, replace_all("23", "bc")),
                                  TextRule(kLiterals, join_before_four()));
       },
       "x = a234567\n",
       {kShed, kLiterals}},
      {"a quiet rule leaves nothing",
       [] {
         return pipeline_of_rules(TextRule(kShed, replace_all("nothing", "x")),
                                  TextRule(kLiterals, replace_all("1", "2")));
       },
       "x = 1\n",
       {kLiterals}},
      {"a fix's edits are sorted",
       [] {
         // One fix whose edits are given back to front, at offset 6 and then 4. Both sinks have to
         // give the same diagnostic for it.
         return pipeline_of_rules(TextRule(kShed, fixed({Fix{{Edit::replacement(TextRange(6, 7), "-"),
                                                              Edit::replacement(TextRange(4, 5), "3")}}})));
       },
       "x = 1 + 2\n",
       {kShed}},
      {"nothing to change",
       [] { return pipeline_of_rules(TextRule(kShed, replace_all("9", "8"))); },
       "x = 1\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Diagnostic> sink;
    auto listed = run_all_rules(c.pipeline(), parsed(c.text), &sink);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    AppliedFixes applied;
    auto kept = run_all_rules(c.pipeline(), parsed(c.text), &applied);
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_EQ(kept->text(), listed->text());
    EXPECT_EQ(applied.size(), sink.size());
    EXPECT_EQ(applied.rules(), c.fired);
    std::vector<Diagnostic> made;
    // Called after size() and rules() have been compared, because it empties the collection; the
    // last two checks rely on that.
    applied.move_into(made);
    EXPECT_EQ(made, sink);
    EXPECT_EQ(applied.size(), 0u);
    EXPECT_TRUE(applied.rules().empty());
  }
}

}  // namespace
}  // namespace velin::pipeline
