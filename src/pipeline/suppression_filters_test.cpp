#include "pipeline/suppression_filters.h"

#include "source/source_context.h"

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "rules/all/factory.h"

namespace velin::pipeline {
namespace {

using diagnostics::Diagnostic;
using rules::RuleId;
using diagnostics::Edit;
using diagnostics::Fix;
using suppression::RuleIdSet;
using suppression::RuleScope;
using suppression::Suppressions;
using syntax::TextRange;

Edit del(uint32_t start, uint32_t end) { return Edit::deletion(TextRange(start, end)); }
Edit ins(uint32_t at) { return Edit::insertion(at, "x"); }

// The rules under test never read their source; this stands in for a file's source model.
// Rules under test never read the model; one small parsed file stands in for every call.
const source::SourceContext& no_source() {
  static const source::SourceContext model =
      std::move(source::parse_source("x = 1\n", "<source>", source::SourceKind::kPython, {})).value();
  return model;
}

class FixedRule final : public Rule {
 public:
  FixedRule(RuleId id, std::vector<Fix> fixes, std::vector<Diagnostic> findings)
      : id_(id), fixes_(std::move(fixes)), findings_(std::move(findings)) {}
  void describe_settings(std::string& sink, bool) const override { sink += "FixedRule"; }
  std::vector<Fix> rewrite(const source::SourceContext&) const override { return fixes_; }
  RuleId id() const override { return id_; }
  std::vector<Diagnostic> lint(const source::SourceContext&) const override { return findings_; }

 private:
  RuleId id_;
  std::vector<Fix> fixes_;
  std::vector<Diagnostic> findings_;
};

Suppressions off_region(uint32_t start, uint32_t end) {
  Suppressions map;
  map.off_regions.push_back(TextRange(start, end));
  return map;
}

TEST(RewriteOutsideSuppressions, DropsAWholeFixWhenOneEditIsSuppressed) {
  FixedRule rule(RuleId::kAlignEquals,
                 {Fix{{del(0, 2), del(12, 14), del(30, 31)}}, Fix{{del(3, 4)}}, Fix{{del(25, 27)}}}, {});
  std::vector<Fix> kept = rewrite_outside_suppressions(rule, no_source(), off_region(10, 20));
  EXPECT_EQ(kept, (std::vector<Fix>{Fix{{del(3, 4)}}, Fix{{del(25, 27)}}}));
}

TEST(RewriteOutsideSuppressions, ReadsTheModelsOwnComments) {
  auto model = source::parse_source(
      "x = 1\n"
      "# velin: off\n"
      "y  =  2\n"
      "# velin: on\n",
      "<source>", source::SourceKind::kPython, {});
  ASSERT_TRUE(model.ok());
  FixedRule rule(RuleId::kAlignEquals, {Fix{{del(1, 2)}}, Fix{{del(20, 21)}}}, {});
  EXPECT_EQ(rewrite_outside_suppressions(rule, *model), (std::vector<Fix>{Fix{{del(1, 2)}}}));
}

TEST(RewriteOutsideSuppressions, Cases) {
  struct Case {
    std::string name;
    Suppressions map;
    std::vector<Fix> fixes;
    std::vector<Fix> expected;
  };
  Suppressions skip;
  skip.skip_ranges.push_back(TextRange(10, 20));
  Suppressions other_rule_skip;
  RuleIdSet calls;
  calls.insert(RuleId::kReflowCalls);
  other_rule_skip.rule_skips.push_back({TextRange(10, 20), calls});
  Suppressions own_rule_skip;
  RuleIdSet equals;
  equals.insert(RuleId::kAlignEquals);
  own_rule_skip.rule_skips.push_back({TextRange(10, 20), equals});
  Suppressions ignores_only;
  ignores_only.ignores.emplace(1, RuleScope::all());

  const Case cases[] = {
      {"fix without edits is dropped", Suppressions{}, {Fix{}, Fix{{del(1, 2)}}}, {Fix{{del(1, 2)}}}},
      {"insertion at region end survives", off_region(10, 20), {Fix{{ins(20)}}, Fix{{ins(10)}}},
       {Fix{{ins(20)}}, Fix{{ins(10)}}}},
      {"insertion inside region is dropped", off_region(10, 20), {Fix{{ins(15)}}}, {}},
      {"blanket skip drops", skip, {Fix{{del(19, 25)}}}, {}},
      {"rule skip of another rule keeps", other_rule_skip, {Fix{{del(12, 13)}}}, {Fix{{del(12, 13)}}}},
      {"rule skip naming the rule drops", own_rule_skip, {Fix{{del(12, 13)}}}, {}},
      {"ignore directives play no part", ignores_only, {Fix{{del(0, 3)}}}, {Fix{{del(0, 3)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedRule rule(RuleId::kAlignEquals, c.fixes, {});
    EXPECT_EQ(rewrite_outside_suppressions(rule, no_source(), c.map), c.expected);
  }
}

Diagnostic finding(RuleId rule, uint32_t start, uint32_t end) {
  return Diagnostic{.message = "m", .fix = std::nullopt, .rule = rule, .range = TextRange(start, end),
                    .severity = diagnostics::Severity::kLint};
}

TEST(CollectLintDiagnostics, FiltersByOffRegionsAndIgnores) {
  // Lines: 1 "a = 1\n" [0,6), 2 "b = 2\n" [6,12), 3 "c = 3\n" [12,18).
  const source::LineIndex lines = source::LineIndex::build("a = 1\nb = 2\nc = 3\n");
  int index_requests = 0;
  LineIndexFn line_index = [&]() -> const source::LineIndex& {
    ++index_requests;
    return lines;
  };
  Suppressions map;
  RuleIdSet calls;
  calls.insert(RuleId::kReflowCalls);
  map.ignores.emplace(1, RuleScope::only(calls));  // names another rule
  map.ignores.emplace(2, RuleScope::all());        // blanket
  map.skip_ranges.push_back(TextRange(12, 18));    // skips do not filter findings

  std::vector<std::unique_ptr<const Rule>> rules;
  rules.push_back(std::make_unique<FixedRule>(
      RuleId::kMiscasedConstants, std::vector<Fix>{},
      std::vector<Diagnostic>{finding(RuleId::kMiscasedConstants, 0, 1), finding(RuleId::kMiscasedConstants, 6, 7),
                              finding(RuleId::kMiscasedConstants, 12, 13)}));
  rules.push_back(std::make_unique<FixedRule>(
      RuleId::kLineOverflow, std::vector<Fix>{},
      std::vector<Diagnostic>{finding(RuleId::kLineOverflow, 14, 15), finding(RuleId::kLineOverflow, 1, 2)}));

  std::vector<Diagnostic> out = collect_lint_diagnostics(rules, no_source(), map, line_index);
  EXPECT_EQ(out, (std::vector<Diagnostic>{finding(RuleId::kMiscasedConstants, 0, 1),
                                          finding(RuleId::kMiscasedConstants, 12, 13),
                                          finding(RuleId::kLineOverflow, 14, 15), finding(RuleId::kLineOverflow, 1, 2)}));
  EXPECT_GE(index_requests, 1);
}

TEST(CollectLintDiagnostics, NoIgnoreNeedsNoLineIndex) {
  LineIndexFn line_index = []() -> const source::LineIndex& {
    ADD_FAILURE() << "line index built without an ignore directive";
    static const source::LineIndex empty = source::LineIndex::build("");
    return empty;
  };
  std::vector<std::unique_ptr<const Rule>> rules;
  rules.push_back(std::make_unique<FixedRule>(
      RuleId::kStepNarration, std::vector<Fix>{},
      std::vector<Diagnostic>{finding(RuleId::kStepNarration, 0, 1), finding(RuleId::kStepNarration, 5, 9)}));
  std::vector<Diagnostic> out = collect_lint_diagnostics(rules, no_source(), off_region(4, 6), line_index);
  EXPECT_EQ(out, (std::vector<Diagnostic>{finding(RuleId::kStepNarration, 0, 1)}));
  EXPECT_TRUE(collect_lint_diagnostics(rules, no_source(), Suppressions{}, line_index).size() == 2);
}

TEST(CollectLintDiagnostics, NoRulesNoFindings) {
  LineIndexFn line_index = []() -> const source::LineIndex& {
    static const source::LineIndex empty = source::LineIndex::build("");
    return empty;
  };
  EXPECT_TRUE(collect_lint_diagnostics({}, no_source(), off_region(0, 3), line_index).empty());
}

TEST(RegisteredRules, FindNothingUntilTheirFamiliesLand) {
  Pipeline pipeline = build_pipeline(config::Config{}, {}, {}, rules::all::factory());
  for (const auto& rule : pipeline.rules()) {
    SCOPED_TRACE(rule->id_text());
    EXPECT_TRUE(rule->rewrite(no_source()).empty());
    EXPECT_TRUE(rule->lint(no_source()).empty());
  }
}

}  // namespace
}  // namespace velin::pipeline
