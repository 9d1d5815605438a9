#include "pipeline/passes.h"

#include <gtest/gtest.h>

#include "pipeline/runner_test_rules.h"

namespace velin::pipeline {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Fix;
using rules::RuleId;
using syntax::TextRange;
using testing::find_all;
using testing::parsed;
using testing::pipeline_of_rules;
using testing::replace_all;
using testing::TextRule;

constexpr RuleId kShed = RuleId::kShedBackslashContinuations;
constexpr RuleId kLiterals = RuleId::kNormalizeLiterals;
constexpr RuleId kModernize = RuleId::kModernizeAnnotations;
constexpr RuleId kOverflow = RuleId::kLineOverflow;

struct Finding {
  RuleId rule;
  TextRange range;
  diagnostics::Severity severity;
  bool operator==(const Finding&) const = default;
};

std::vector<Finding> findings(const std::vector<Diagnostic>& diagnostics) {
  std::vector<Finding> out;
  for (const Diagnostic& d : diagnostics) out.push_back({d.rule, d.range, d.severity});
  return out;
}

constexpr auto kFormat = diagnostics::Severity::kFormat;
constexpr auto kLint = diagnostics::Severity::kLint;

// Two rewriting rules whose edits overlap in the text as read, and a lint rule that finds "Z".
Pipeline overlapping_pipeline() {
  return pipeline_of_rules(TextRule(kShed, replace_all("23", "Z")), TextRule(kLiterals, replace_all("34", "Z4")),
                           TextRule(kOverflow, {}, find_all(kOverflow, "Z")));
}

TEST(DiagnoseSource, ReportsEveryRuleAgainstTheTextAsRead) {
  Pipeline pipeline = overlapping_pipeline();
  source::SourceContext model = parsed("x = a234\nZ = 0\n");
  Diagnosis diagnosis = diagnose_source(pipeline.rules(), model);
  EXPECT_EQ(diagnosis.first_rewriting, 0u);
  EXPECT_EQ(findings(diagnosis.diagnostics), (std::vector<Finding>{{kShed, TextRange(5, 7), kFormat},
                                                                   {kLiterals, TextRange(6, 8), kFormat},
                                                                   {kOverflow, TextRange(9, 10), kLint}}));
  EXPECT_EQ(diagnosis.diagnostics[0].message, "remove a backslash line continuation");
}

TEST(DiagnoseSource, FirstRewritingRuleSkipsQuietRules) {
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("nothing", "x")),
                                        TextRule(kLiterals, replace_all("1", "2")));
  Diagnosis diagnosis = diagnose_source(pipeline.rules(), parsed("x = 1\n"));
  EXPECT_EQ(diagnosis.first_rewriting, 1u);
}

TEST(CheckSource, ReportsTheDiagnosisAndRewrites) {
  Pipeline pipeline = overlapping_pipeline();
  auto outcome = check_source(pipeline, parsed("x = a234\nZ = 0\n"));
  ASSERT_TRUE(outcome.ok()) << outcome.error().message();
  // The second rule ran after the first one's batch, on the new text, where it finds nothing.
  EXPECT_EQ(outcome->source.text(), "x = aZ4\nZ = 0\n");
  EXPECT_EQ(findings(outcome->diagnostics), (std::vector<Finding>{{kShed, TextRange(5, 7), kFormat},
                                                                  {kLiterals, TextRange(6, 8), kFormat},
                                                                  {kOverflow, TextRange(9, 10), kLint}}));
  EXPECT_EQ(outcome->fired, FiredSet{kShed});
}

TEST(CheckSource, NothingToChangeKeepsTheSource) {
  Pipeline pipeline = overlapping_pipeline();
  source::SourceContext model = parsed("x = 0\nZ = 0\n");
  const source::SourceFile* file = &model.file();
  auto outcome = check_source(pipeline, std::move(model));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(&outcome->source.file(), file);
  EXPECT_TRUE(outcome->fired.empty());
  EXPECT_EQ(findings(outcome->diagnostics), (std::vector<Finding>{{kOverflow, TextRange(6, 7), kLint}}));
}

TEST(FormatSource, RewritesThenLintsTheResult) {
  Pipeline pipeline = overlapping_pipeline();
  auto outcome = format_source(pipeline, parsed("x = a234\nZ = 0\n"));
  ASSERT_TRUE(outcome.ok()) << outcome.error().message();
  EXPECT_EQ(outcome->source.text(), "x = aZ4\nZ = 0\n");
  // Format diagnostics in the order the rules ran, then the lint findings of the new text.
  EXPECT_EQ(findings(outcome->diagnostics), (std::vector<Finding>{{kShed, TextRange(5, 7), kFormat},
                                                                  {kOverflow, TextRange(5, 6), kLint},
                                                                  {kOverflow, TextRange(8, 9), kLint}}));
  EXPECT_EQ(outcome->fired, FiredSet{kShed});
}

TEST(FormatSource, FiredHoldsEachRuleOnceInIdTextOrder) {
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("1", "2")),
                                        TextRule(kModernize, replace_all("a", "b")),
                                        TextRule(kLiterals, replace_all("x", "y")));
  auto outcome = format_source(pipeline, parsed("x = 1\nx = 1\na = 0\n"));
  ASSERT_TRUE(outcome.ok()) << outcome.error().message();
  EXPECT_EQ(outcome->source.text(), "y = 2\ny = 2\nb = 0\n");
  EXPECT_EQ(outcome->diagnostics.size(), 5u);
  std::vector<RuleId> fired(outcome->fired.begin(), outcome->fired.end());
  EXPECT_EQ(fired, (std::vector<RuleId>{kModernize, kLiterals, kShed}));
}

TEST(FormatSource, KeptFixesJoinToTheSameFindings) {
  const std::vector<std::string> texts = {
      "x = a234\nZ = 0\n",  // a format finding and two lint findings
      "x = 0\nZ = 0\n",     // lint findings alone
      "x = a234\n",         // a format finding alone
      "x = 0\n",            // nothing
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Pipeline pipeline = overlapping_pipeline();
    auto whole = format_source(pipeline, parsed(text));
    ASSERT_TRUE(whole.ok()) << whole.error().message();
    AppliedFixes applied;
    auto kept = format_source(pipeline, parsed(text), &applied);
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_EQ(kept->source.text(), whole->source.text());
    EXPECT_EQ(kept->fired, whole->fired);
    EXPECT_EQ(kept->fresh_from, whole->fresh_from);
    for (const Diagnostic& d : kept->diagnostics)
      EXPECT_EQ(d.severity, kLint);
    EXPECT_EQ(joined_findings(applied, std::move(kept->diagnostics)), whole->diagnostics);
  }
}

TEST(Passes, WholeFileOffPassesThroughUntouched) {
  Pipeline pipeline = overlapping_pipeline();
  const std::string text =
      "# velin: off\n"
      "x = 1234\n"
      "Z = 0\n";
  EXPECT_TRUE(diagnose_source(pipeline.rules(), parsed(text)).diagnostics.empty());

  auto checked = check_source(pipeline, parsed(text));
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(checked->source.text(), text);
  EXPECT_TRUE(checked->diagnostics.empty());

  auto formatted = format_source(pipeline, parsed(text));
  ASSERT_TRUE(formatted.ok());
  EXPECT_EQ(formatted->source.text(), text);
  EXPECT_TRUE(formatted->diagnostics.empty());
  EXPECT_TRUE(formatted->fired.empty());
}

TEST(Passes, FailedBatchFailsThePass) {
  Pipeline pipeline = pipeline_of_rules(TextRule(kShed, replace_all("1", "(1")));
  auto checked = check_source(pipeline, parsed("x = 1\n"));
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message(), "rule `shed-backslash-continuations` produced output that did not parse");
  EXPECT_FALSE(format_source(pipeline, parsed("x = 1\n")).ok());
}

TEST(CollectRuleIds, InSliceOrder) {
  Pipeline pipeline = pipeline_of_rules(TextRule(kModernize, {}), TextRule(kShed, {}));
  EXPECT_EQ(collect_rule_ids(pipeline.rules()), (std::vector<RuleId>{kModernize, kShed}));
}

}  // namespace
}  // namespace velin::pipeline
