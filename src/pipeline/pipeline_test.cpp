#include "pipeline/pipeline.h"

#include <limits>
#include <type_traits>

#include <gtest/gtest.h>

#include "rule_base/settings_from_config.h"
#include "rules/align_equals/align_equals.h"
#include "rules/all/factory.h"
#include "rules/line_overflow/line_overflow.h"

namespace velin::pipeline {
namespace {

using config::Config;
using Ids = std::vector<std::string>;

using namespace velin::rules;

/// The settings record of rule `Id` in `pipeline`, if selected, read through its class `Class`
/// (the placeholder for a row without a class of its own).
template <RuleId Id, class Class = PlaceholderRule<Id>>
const RuleSettings<Id>* find_settings(const Pipeline& pipeline) {
  for (const auto& rule : pipeline.rules()) {
    if (rule->id() == Id) {
      EXPECT_EQ(rules::all::has_rule_class(Id), (!std::is_same_v<Class, PlaceholderRule<Id>>));
      return &static_cast<const Class&>(*rule).settings();
    }
  }
  return nullptr;
}

std::vector<std::string_view> ids_of(const Pipeline& pipeline) {
  std::vector<std::string_view> ids;
  for (const auto& rule : pipeline.rules()) ids.push_back(rule->id_text());
  return ids;
}

TEST(BuildPipeline, DefaultSelectsEveryRuleInRegistryOrder) {
  Pipeline pipeline = build_pipeline(Config{}, {}, {}, rules::all::factory());
  ASSERT_EQ(pipeline.size(), rules::kRuleCount);
  for (size_t i = 0; i < pipeline.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pipeline.rule(i).id(), rules::rule_at(i));
    // Every rule is selected, so the peer list is the registry's list as positions.
    std::vector<uint32_t> expected;
    for (RuleId peer : rules::rule_row(i).batch_peers) expected.push_back(static_cast<uint32_t>(peer));
    std::span<const uint32_t> peers = pipeline.batch_peers(i);
    EXPECT_EQ(std::vector<uint32_t>(peers.begin(), peers.end()), expected);
    for (uint32_t j : peers) EXPECT_LT(j, i);
  }
  EXPECT_EQ(pipeline.target_version(), (config::PythonVersion{3, 10}));
  const LineOverflowSettings* overflow = find_settings<RuleId::kLineOverflow, line_overflow::LineOverflow>(pipeline);
  ASSERT_NE(overflow, nullptr);
  EXPECT_TRUE(overflow->off.empty());
  EXPECT_FALSE(overflow->bare_imports_off.has_value());
}

TEST(BuildPipeline, Selection) {
  struct Case {
    std::string name;
    Ids select;
    Ids ignore;
    std::vector<std::string_view> expected;
  };
  const Case cases[] = {
      {"select one", {"align-equals"}, {}, {"align-equals"}},
      {"select keeps registry order", {"line-overflow", "normalize-literals"}, {}, {"normalize-literals", "line-overflow"}},
      {"select and ignore the same rule", {"align-equals", "align-comments"}, {"align-equals"}, {"align-comments"}},
      {"select is case-sensitive", {"Align-equals"}, {}, {}},
      {"select does not trim", {" align-equals"}, {}, {}},
      {"unknown ids match nothing", {"align-equals", "reflow-everything"}, {"nope"}, {"align-equals"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids_of(build_pipeline(Config{}, c.select, c.ignore, rules::all::factory())), c.expected);
  }
}

TEST(BuildPipeline, IgnoreRemovesOneRule) {
  Pipeline pipeline = build_pipeline(Config{}, {}, Ids{"align-equals"}, rules::all::factory());
  EXPECT_EQ(pipeline.size(), rules::kRuleCount - 1);
  EXPECT_EQ((find_settings<RuleId::kAlignEquals, align_equals::AlignEquals>(pipeline)), nullptr);
  const LineOverflowSettings* overflow = find_settings<RuleId::kLineOverflow, line_overflow::LineOverflow>(pipeline);
  ASSERT_NE(overflow, nullptr);
  EXPECT_EQ(overflow->off, (std::vector<Off>{Off{.facet = std::nullopt, .rule = RuleId::kAlignEquals}}));
}

TEST(BuildPipeline, SelectOverridesADisabledSubTable) {
  Config config;
  config.rules.align_equals.enabled = false;
  config.rules.align_equals.max_shift = config::MaxShift::capped(5);
  Pipeline unselected = build_pipeline(config, {}, {}, rules::all::factory());
  EXPECT_EQ((find_settings<RuleId::kAlignEquals, align_equals::AlignEquals>(unselected)), nullptr);
  Pipeline selected = build_pipeline(config, Ids{"align-equals"}, {}, rules::all::factory());
  const AlignEqualsSettings* equals = find_settings<RuleId::kAlignEquals, align_equals::AlignEquals>(selected);
  ASSERT_NE(equals, nullptr);
  EXPECT_EQ(equals->settings.max_shift, config::MaxShift::capped(5));
  // Its records see the other rules as not selected.
  EXPECT_FALSE(equals->stranding.enabled);
  ASSERT_TRUE(equals->settings.cap.has_value());
  EXPECT_EQ(equals->settings.cap->settling, Settling{});
  EXPECT_EQ(equals->settings.cap->line_length, 88u);
}

TEST(BuildPipeline, BatchPeersOfASelection) {
  Pipeline pipeline =
      build_pipeline(Config{}, Ids{"normalize-literals", "strip-none-return", "strip-trailing-commas"}, {},
                     rules::all::factory());
  ASSERT_EQ(pipeline.size(), 3u);
  using V = std::vector<uint32_t>;
  auto peers = [&](size_t i) { return V(pipeline.batch_peers(i).begin(), pipeline.batch_peers(i).end()); };
  EXPECT_EQ(peers(0), V{});
  EXPECT_EQ(peers(1), (V{0}));
  EXPECT_EQ(peers(2), (V{0, 1}));
}

TEST(BuildPipeline, PeersNamingOnlyUnselectedRulesAreEmpty) {
  // reflow-parentheses may only join prune-inert-imports.
  Pipeline pipeline =
      build_pipeline(Config{}, Ids{"normalize-literals", "reflow-parentheses"}, {}, rules::all::factory());
  EXPECT_TRUE(pipeline.batch_peers(1).empty());
}

TEST(BuildPipeline, TargetVersionIsTheConfiguredOne) {
  Config config;
  config.target_version = config::PythonVersion{3, 8};
  EXPECT_EQ(build_pipeline(config, {}, {}, rules::all::factory()).target_version(),
            (config::PythonVersion{3, 8}));
}

TEST(BuildPipeline, CallerConfigIsUntouched) {
  Config config;
  Config before = config.clone();
  Pipeline pipeline =
      build_pipeline(config, Ids{"align-equals"}, Ids{"line-overflow"}, rules::all::factory());
  EXPECT_EQ(config, before);
}

TEST(EffectiveSelection, WritesTheSelectionIntoEnabled) {
  Config config;
  config.rules.reflow_calls.enabled = false;
  Config working = effective_selection(config, {}, Ids{"align-equals"});
  EXPECT_FALSE(working.rules.reflow_calls.enabled);
  EXPECT_FALSE(working.rules.align_equals.enabled);
  EXPECT_TRUE(working.rules.align_comments.enabled);
}

TEST(LineOverflowOff, RecordsFollowSelectionAndFacets) {
  struct Case {
    std::string name;
    Ids select;
    Ids ignore;
    bool explode;
    bool collections_enabled;
    std::vector<Off> expected;
  };
  const Off explode{.facet = "explode", .rule = RuleId::kReflowCollections};
  const Off collections{.facet = std::nullopt, .rule = RuleId::kReflowCollections};
  const Off calls{.facet = std::nullopt, .rule = RuleId::kReflowCalls};
  std::vector<Off> all_but_overflow;
  for (size_t i = 0; i + 1 < rules::kRuleCount; ++i) all_but_overflow.push_back(Off{std::nullopt, rules::rule_at(i)});
  const Case cases[] = {
      {"explode off", {}, {}, false, true, {explode}},
      {"rule off with explode off", {}, {}, false, false, {collections}},
      {"ignore reflow-calls", {}, {"reflow-calls"}, true, true, {calls}},
      {"select line-overflow alone", {"line-overflow"}, {}, false, true, all_but_overflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.rules.reflow_collections.explode = c.explode;
    config.rules.reflow_collections.enabled = c.collections_enabled;
    Pipeline pipeline = build_pipeline(config, c.select, c.ignore, rules::all::factory());
    const LineOverflowSettings* overflow = find_settings<RuleId::kLineOverflow, line_overflow::LineOverflow>(pipeline);
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->off, c.expected);
  }
}

TEST(LineOverflowOff, DisabledButSelectedStillRuns) {
  Config config;
  config.rules.line_overflow.enabled = false;
  config.rules.align_equals.enabled = false;
  Pipeline pipeline = build_pipeline(config, Ids{"line-overflow", "align-equals"}, {}, rules::all::factory());
  const LineOverflowSettings* overflow = find_settings<RuleId::kLineOverflow, line_overflow::LineOverflow>(pipeline);
  ASSERT_NE(overflow, nullptr);
  EXPECT_EQ(overflow->off.size(), rules::kRuleCount - 2);
}

TEST(LineOverflowOff, BareImportsOff) {
  Config config;
  config.rules.reflow_imports.split_multi_module = false;
  const Off split{.facet = "split-multi-module", .rule = RuleId::kReflowImports};
  {
    Pipeline pipeline = build_pipeline(config, {}, {}, rules::all::factory());
    const LineOverflowSettings* overflow = find_settings<RuleId::kLineOverflow, line_overflow::LineOverflow>(pipeline);
    EXPECT_EQ(overflow->bare_imports_off, split);
    EXPECT_TRUE(overflow->off.empty());
  }
  {
    Pipeline pipeline = build_pipeline(config, {}, Ids{"reflow-imports"}, rules::all::factory());
    const LineOverflowSettings* overflow = find_settings<RuleId::kLineOverflow, line_overflow::LineOverflow>(pipeline);
    EXPECT_EQ(overflow->bare_imports_off, split);
    EXPECT_EQ(overflow->off, (std::vector<Off>{Off{std::nullopt, RuleId::kReflowImports}}));
  }
}

TEST(LineOverflowOff, NoRecordWithoutLineOverflow) {
  const Pipeline pipeline = build_pipeline(Config{}, {}, Ids{"line-overflow"}, rules::all::factory());
  EXPECT_EQ((find_settings<RuleId::kLineOverflow, line_overflow::LineOverflow>(pipeline)), nullptr);
}

TEST(RuleOffReason, AnswersForRegisteredIds) {
  Config config;
  EXPECT_EQ(rule_off_reason(config, "align-equals"), std::nullopt);
  config.rules.align_equals.enabled = false;
  EXPECT_EQ(rule_off_reason(config, "align-equals"), (Off{std::nullopt, RuleId::kAlignEquals}));
}

TEST(RuleOffReasonDeathTest, UnregisteredIdStops) {
  EXPECT_DEATH(rule_off_reason(Config{}, "Align-equals"),
               "internal error: entered unreachable code: rule id must be registered");
}

TEST(BuildPipelineDeathTest, MissingBudgetsAreBrokenInvariants) {
  Config no_code;
  no_code.code_line_length.reset();
  EXPECT_DEATH(build_pipeline(no_code, {}, {}, rules::all::factory()),
               "Config::default synthesizes Some\\(88\\)");
  Config no_docstring;
  no_docstring.docstring_line_length.reset();
  EXPECT_DEATH(build_pipeline(no_docstring, {}, {}, rules::all::factory()),
               "Config::default synthesizes Some\\(76\\)");
}

// A test rule: the seam for pipelines of hand-made rules.
class FixedRule final : public Rule {
 public:
  explicit FixedRule(RuleId id) : id_(id) {}
  void describe_settings(std::string& sink, bool) const override { sink += "FixedRule"; }
  RuleId id() const override { return id_; }

 private:
  RuleId id_;
};

TEST(PipelineFromRules, AcceptsTestRulesAndDerivesPeers) {
  std::vector<std::unique_ptr<const Rule>> rules;
  rules.push_back(std::make_unique<FixedRule>(RuleId::kShedBackslashContinuations));
  rules.push_back(std::make_unique<FixedRule>(RuleId::kNormalizeLiterals));
  Pipeline pipeline = Pipeline::from_rules(std::move(rules), config::PythonVersion{3, 12});
  ASSERT_EQ(pipeline.size(), 2u);
  EXPECT_EQ(pipeline.batch_peers(1).size(), 1u);
  EXPECT_EQ(pipeline.target_version(), (config::PythonVersion{3, 12}));
  EXPECT_EQ(pipeline.rule(1).description(), "normalize a literal's quotes, prefix, and numeric spelling");
  EXPECT_TRUE(pipeline.rule(1).keeps_bindings());
}

TEST(RuleInterface, RegisteredRulesAnswerFromTheRegistry) {
  Pipeline pipeline = build_pipeline(Config{}, {}, {}, rules::all::factory());
  for (const auto& rule : pipeline.rules()) {
    SCOPED_TRACE(rule->id_text());
    EXPECT_EQ(rule->description(), rules::rule_row(rule->id()).description);
    EXPECT_EQ(rule->keeps_bindings(), rules::rule_row(rule->id()).keeps_bindings);
    std::string described;
    rule->describe_settings(described, false);
    EXPECT_FALSE(described.empty());
  }
  std::string described;
  pipeline.rule(static_cast<size_t>(RuleId::kAlignComments)).describe_settings(described, false);
  EXPECT_EQ(described.rfind("AlignCommentsSettings { settings: Settings { buffer: 2, cap: Some(Cap { line_length: 88, ", 0), 0u);
}

}  // namespace
}  // namespace velin::pipeline
