#include "pipeline/stability.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "pipeline/runner.h"
#include "pipeline/runner_test_rules.h"
#include "rule_registry/registry.h"

namespace velin::pipeline {
namespace {

using diagnostics::Fix;
using rules::RuleId;
using syntax::TextRange;
using testing::fixed;
using testing::parsed;
using testing::replace_all;
using testing::TextRule;

constexpr RuleId kShed = RuleId::kShedBackslashContinuations;
constexpr RuleId kLiterals = RuleId::kNormalizeLiterals;
constexpr RuleId kModernize = RuleId::kModernizeAnnotations;

/// Inserts "0" before the text's final line break, on every run: never settles.
TextRule::RewriteFn grow_last_number() {
  return [](std::string_view text) {
    return std::vector<Fix>{Fix{{diagnostics::Edit::insertion(static_cast<uint32_t>(text.size() - 1), "0")}}};
  };
}

/// The test rules by id, so that replays can build pipelines of any subset of them.
struct TestRules {
  std::map<RuleId, std::function<TextRule()>> makers;

  Pipeline all() const {
    std::vector<RuleId> ids;
    for (const auto& [id, make] : makers) ids.push_back(id);
    return subset(ids);
  }
  Pipeline subset(std::span<const RuleId> ids) const {
    // Pipeline order is registry order, as with `build_pipeline`.
    std::vector<RuleId> ordered(ids.begin(), ids.end());
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::unique_ptr<const Rule>> list;
    for (RuleId id : ordered) list.push_back(std::make_unique<TextRule>(makers.at(id)()));
    return Pipeline::from_rules(std::move(list));
  }
  SubsetPipelines subsets() const {
    return [this](std::span<const RuleId> ids) { return subset(ids); };
  }
};

TEST(UnsettledRules, ClassifiesEachRule) {
  Pipeline pipeline = testing::pipeline_of_rules(
      TextRule(kShed, replace_all("x", "x")),  // identity edits
      TextRule(kLiterals, fixed({Fix{{diagnostics::Edit::deletion(TextRange(0, 3))}},
                                 Fix{{diagnostics::Edit::deletion(TextRange(2, 4))}}})),  // self-overlapping
      TextRule(RuleId::kStripNoneReturn, replace_all("nothing", "x")),                    // no fix
      TextRule(kModernize, grow_last_number()),                                           // changes the text
      TextRule(RuleId::kStripTrailingCommas, replace_all("1", "2")));
  EXPECT_EQ(unsettled_rules(pipeline.rules(), parsed("x = 1\n")),
            (std::vector<RuleId>{kModernize, RuleId::kStripTrailingCommas}));
  EXPECT_TRUE(unsettled_rules(pipeline.rules(), parsed("# velin: off\nx = 1\n")).empty());
  EXPECT_TRUE(unsettled_rules({}, parsed("x = 1\n")).empty());
}

TEST(SortListedFirst, StableWithinEachGroup) {
  std::vector<RuleId> ids = {kShed, kLiterals, RuleId::kPruneInertImports, kModernize};
  sort_listed_first(ids, std::vector<RuleId>{kModernize, kLiterals});
  EXPECT_EQ(ids, (std::vector<RuleId>{kLiterals, kModernize, kShed, RuleId::kPruneInertImports}));
}

TEST(SettleCheck, StableOutputGivesNoRecord) {
  TestRules rules{{{kShed, [] { return TextRule(kShed, replace_all("a", "b")); }}}};
  Pipeline pipeline = rules.all();
  auto pass = format_source(pipeline, parsed("a = 1\n"));
  ASSERT_TRUE(pass.ok());
  EXPECT_EQ(pass->source.text(), "b = 1\n");
  EXPECT_FALSE(settle_check(pipeline, config::Config{}, rules.subsets(), "a = 1\n", std::move(pass->source),
                            pass->fired, pass->fresh_from));
}

TEST(SettleCheck, SingleUnsettledRuleIsReportedAlone) {
  TestRules rules{{{kShed, [] { return TextRule(kShed, replace_all("a", "b")); }},
                   {kLiterals, [] { return TextRule(kLiterals, grow_last_number()); }}}};
  Pipeline pipeline = rules.all();
  auto pass = format_source(pipeline, parsed("a = 1\n"));
  ASSERT_TRUE(pass.ok());
  EXPECT_EQ(pass->source.text(), "b = 10\n");
  auto record = settle_check(pipeline, config::Config{}, rules.subsets(), "a = 1\n", std::move(pass->source),
                             pass->fired, pass->fresh_from);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, (ReplayRecord{.config = "", .first = "b = 10\n", .rules = {kLiterals}, .second = "b = 100\n"}));
}

TEST(SettleCheck, RulesThatRanOnTheOutputAreNotAsked) {
  TestRules rules{{{kLiterals, [] { return TextRule(kLiterals, grow_last_number()); }}}};
  Pipeline pipeline = rules.all();
  EXPECT_FALSE(
      settle_check(pipeline, config::Config{}, rules.subsets(), "a = 1\n", parsed("a = 1\n"), FiredSet{}, 0));
  auto record = settle_check(pipeline, config::Config{}, rules.subsets(), "a = 1\n", parsed("a = 1\n"), FiredSet{}, 1);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->second, "a = 10\n");
}

// A rule that found nothing in the text as read, but finds work in what a later rule wrote: the
// output changes on a second run although the rule never fired.
TEST(SettleCheck, RuleThatDidNotFireIsAskedAgain) {
  TestRules rules{{{kShed, [] { return TextRule(kShed, replace_all("b", "c")); }},
                   {kLiterals, [] { return TextRule(kLiterals, replace_all("a", "b")); }},
                   {kModernize, [] { return TextRule(kModernize, replace_all("z", "y")); }}}};
  Pipeline pipeline = rules.all();
  auto pass = format_source(pipeline, parsed("a = 1\n"));
  ASSERT_TRUE(pass.ok());
  EXPECT_EQ(pass->source.text(), "b = 1\n");
  EXPECT_EQ(pass->fired, (FiredSet{kLiterals}));
  EXPECT_EQ(pass->fresh_from, 2u);  // the last rule ran on the output
  auto record = settle_check(pipeline, config::Config{}, rules.subsets(), "a = 1\n", std::move(pass->source),
                             pass->fired, pass->fresh_from);
  ASSERT_TRUE(record.has_value());
  // Neither rule alone reproduces it; the one that changed nothing is left out.
  EXPECT_EQ(record->rules, (std::vector<RuleId>{kShed, kLiterals}));
  EXPECT_EQ(record->second, "c = 1\n");
}

// Each rule alone settles, and together they undo each other within one run: the output is a
// fixed point of the pipeline, not unstable, whatever each rule would do to it alone.
TEST(SettleCheck, RulesThatUndoEachOtherInOneRunLeaveAFixedPoint) {
  TestRules rules{{{kShed, [] { return TextRule(kShed, replace_all("x", "y")); }},
                   {kModernize, [] { return TextRule(kModernize, replace_all("y", "x")); }}}};
  Pipeline pipeline = rules.all();
  const std::string start = "x = 1\ny = 2\n";
  auto pass = format_source(pipeline, parsed(start));
  ASSERT_TRUE(pass.ok());
  EXPECT_EQ(pass->source.text(), "x = 1\nx = 2\n");
  EXPECT_FALSE(settle_check(pipeline, config::Config{}, rules.subsets(), start, std::move(pass->source),
                            pass->fired, pass->fresh_from));
}

// Many rules fire and the instability needs two of them: the reduction names the two, within its
// cap of runs, never running a subset twice or the whole pipeline.
TEST(ReduceUnstableRules, NarrowsWithinItsCap) {
  TestRules rules;
  // Every rule of the registry, as in a real pipeline; most of them change nothing.
  for (RuleId id : rules::all_rule_ids()) rules.makers[id] = [id] { return TextRule(id, {}); };
  const RuleId letters[] = {kShed, kLiterals, RuleId::kPruneInertImports, RuleId::kStripNoneReturn, kModernize,
                            RuleId::kStripTrailingCommas, RuleId::kNormalizeComparisons, RuleId::kReflowParentheses};
  const char* from = "abcdefgh";
  for (size_t i = 0; i < 8; ++i) {
    rules.makers[letters[i]] = [id = letters[i], c = std::string(1, from[i])] {
      return TextRule(id, replace_all(c, c == "h" ? "q" : "."));
    };
  }
  // reflow-parentheses (last) writes q; shed-backslash-continuations (first) turns q into r.
  rules.makers[kShed] = [] { return TextRule(kShed, replace_all("q", "r")); };
  std::vector<std::vector<RuleId>> built;
  SubsetPipelines counted = [&](std::span<const RuleId> ids) {
    built.emplace_back(ids.begin(), ids.end());
    return rules.subset(ids);
  };
  Pipeline pipeline = rules.all();
  const std::string start = "x = 'bcdefgh'\n";
  auto pass = format_source(pipeline, parsed(start));
  ASSERT_TRUE(pass.ok());
  auto record = settle_check(pipeline, config::Config{}, counted, start, std::move(pass->source), pass->fired,
                             pass->fresh_from);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->rules, (std::vector<RuleId>{kShed, RuleId::kReflowParentheses}));
  EXPECT_LE(built.size(), kReductionAttempts);
  std::sort(built.begin(), built.end());
  EXPECT_EQ(std::adjacent_find(built.begin(), built.end()), built.end());
  EXPECT_EQ(std::count(built.begin(), built.end(), collect_rule_ids(pipeline.rules())), 0);
}

TEST(SettleCheck, NotebookNamesEveryRule) {
  TestRules rules{{{kShed, [] { return TextRule(kShed, replace_all("a", "b")); }},
                   {kLiterals, [] { return TextRule(kLiterals, grow_last_number()); }}}};
  Pipeline pipeline = rules.all();
  auto model = source::parse_source("a = 1\nb = 2\n", "nb.ipynb", source::SourceKind::kNotebook, {0, 6, 12});
  ASSERT_TRUE(model.ok());
  auto pass = format_source(pipeline, std::move(model).value());
  ASSERT_TRUE(pass.ok()) << pass.error().message();
  auto record = settle_check(pipeline, config::Config{}, rules.subsets(), "a = 1\nb = 2\n",
                             std::move(pass->source), pass->fired, pass->fresh_from);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->rules, (std::vector<RuleId>{kShed, kLiterals}));
}

TEST(SettleCheckText, FindsTheUnsettledRule) {
  TestRules rules{{{kShed, [] { return TextRule(kShed, replace_all("a", "b")); }},
                   {kLiterals, [] { return TextRule(kLiterals, grow_last_number()); }}}};
  Pipeline pipeline = rules.all();
  source::SourceContext first = parsed("b = 10\n");
  auto record = settle_check_text(pipeline, config::Config{}, rules.subsets(), "b = 10\n", first);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->rules, (std::vector<RuleId>{kLiterals}));
  EXPECT_EQ(record->first, "b = 10\n");
  EXPECT_FALSE(settle_check_text(pipeline, config::Config{}, rules.subsets(), "b = (\n", first).has_value());
}

/// Grows the last number of every file but a package `__init__`: a rule that answers by the file.
class SparesPackageInits final : public Rule {
 public:
  void describe_settings(std::string& sink, bool) const override { sink += "SparesPackageInits"; }
  std::vector<Fix> rewrite(const source::SourceContext& source) const override {
    if (source.name().ends_with("__init__.py")) return {};
    return grow_last_number()(source.text());
  }
  RuleId id() const override { return kLiterals; }
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext&) const override { return {}; }
};

TEST(SettleCheckText, ReadsTheTextAsTheFileOfTheFirstPass) {
  const auto make = [](std::span<const RuleId> ids) {
    std::vector<std::unique_ptr<const Rule>> list;
    if (std::find(ids.begin(), ids.end(), kShed) != ids.end()) {
      list.push_back(std::make_unique<TextRule>(kShed, TextRule::RewriteFn{}));
    }
    if (std::find(ids.begin(), ids.end(), kLiterals) != ids.end()) list.push_back(std::make_unique<SparesPackageInits>());
    return Pipeline::from_rules(std::move(list));
  };
  // The file's pipeline holds a rule that changes nothing, so that the rule alone is a subset the
  // reduction runs.
  Pipeline pipeline = make(std::vector<RuleId>{kShed, kLiterals});
  SubsetPipelines subsets = make;
  auto init = source::parse_source("x = 1\n", "pkg/__init__.py", source::SourceKind::kPython, {});
  ASSERT_TRUE(init.ok());
  EXPECT_FALSE(settle_check_text(pipeline, config::Config{}, subsets, "x = 1\n", *init).has_value());
  auto module = settle_check_text(pipeline, config::Config{}, subsets, "x = 1\n", parsed("x = 1\n"));
  ASSERT_TRUE(module.has_value());
  EXPECT_EQ(module->rules, (std::vector<RuleId>{kLiterals}));

  // The reduction runs the start again as the same file.
  const std::vector<RuleId> unsettled = {kLiterals};
  EXPECT_FALSE(reduce_unstable_rules(pipeline.rules(), subsets, "x = 1\n", "pkg/__init__.py",
                                     source::SourceKind::kPython, unsettled, FiredSet{})
                   .has_value());
  EXPECT_EQ(reduce_unstable_rules(pipeline.rules(), subsets, "x = 1\n", "pkg/mod.py", source::SourceKind::kPython,
                                  unsettled, FiredSet{}),
            unsettled);
}

TEST(ReplaySubset, BudgetRunsOut) {
  TestRules rules{{{kShed, [] { return TextRule(kShed, replace_all("a", "b")); }},
                   {kLiterals, [] { return TextRule(kLiterals, grow_last_number()); }}}};
  const source::SourceContext start = parsed("a = 1\n");
  AttemptBudget budget{.remaining = 2};
  EXPECT_EQ(replay_subset(budget, rules.subsets(), start, {kShed}).kind, SubsetSearch::Kind::kContinue);
  EXPECT_EQ(budget.remaining, 1u);
  SubsetSearch last = replay_subset(budget, rules.subsets(), start, {kLiterals});
  EXPECT_EQ(last.kind, SubsetSearch::Kind::kFound);
  EXPECT_EQ(last.subset, std::vector<RuleId>{kLiterals});

  AttemptBudget spent{.remaining = 1};
  EXPECT_EQ(replay_subset(spent, rules.subsets(), start, {kShed}).kind, SubsetSearch::Kind::kStop);

  // Every attempt ran on a copy: the start keeps its text and its tree.
  EXPECT_EQ(start.text(), "a = 1\n");
  ASSERT_EQ(start.module().body.size(), 1u);
  EXPECT_EQ(start.module().body[0]->range, TextRange(0, 5));
  EXPECT_EQ(start.module().body[0]->as<syntax::StmtAssign>().value->range, TextRange(4, 5));
}

TEST(CaptureReplay, FailedSecondRunCopiesFirst) {
  Pipeline pipeline = testing::pipeline_of_rules(TextRule(kShed, replace_all("1", "(1")));
  ReplayRecord record = capture_replay(pipeline, config::Config{}, parsed("x = 1\n"), {kShed});
  EXPECT_EQ(record.first, "x = 1\n");
  EXPECT_EQ(record.second, "x = 1\n");
}

TEST(NonDefaultConfigText, OnlyChangedSettings) {
  EXPECT_EQ(non_default_config_text(config::Config{}), "");
  config::Config changed;
  changed.target_version = config::PythonVersion{3, 12};
  EXPECT_EQ(non_default_config_text(changed), "target-version = \"3.12\"\n");
}

TEST(SecondRunTrace, EmptyValueStillTraces) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VELIN_CARRY_TRACE", "", 1);
        Pipeline pipeline = testing::pipeline_of_rules(TextRule(kShed, {}), TextRule(kLiterals, {}));
        (void)unsettled_rules(pipeline.rules(), parsed("x = 1\n"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^second\tfull\tshed-backslash-continuations\nsecond\tfull\tnormalize-literals\n$");
}

}  // namespace
}  // namespace velin::pipeline
