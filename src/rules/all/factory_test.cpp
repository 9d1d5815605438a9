/*
 * Checks that `make_rule` gives a class of its own to the registry rows, and that a pipeline or
 * the golden-case runner works with whatever factory it is handed. Three of the tests run a toy
 * factory, so their expected text hangs on one small comment-spacing rule. Source goes in through
 * `parsed` and `formatted`, or through the case runner, and comes back as text to compare. The
 * last test wraps `make_rule` in a function that leaves what it saw in a file-level flag, so its
 * checks depend on the order of the builds.
 */
#include "rules/all/factory.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/passes.h"
#include "pipeline/pipeline.h"
#include "rules/all/testdata/toy_rule.h"
#include "source/source_context.h"
#include "testing/rule_cases.h"

namespace velin::rules::all {
namespace {

using config::Config;
using testing::GoldenCase;
using Ids = std::vector<std::string>;

// The text must parse as Python, since the result is unwrapped without a look at its error.
source::SourceContext parsed(std::string text) {
  return std::move(source::parse_source(std::move(text), "case.py", source::SourceKind::kPython, {})).value();
}

// The formatted text is copied into a string of its own because `outcome`, which holds the source,
// ends with this call.
std::string formatted(const pipeline::Pipeline& pipeline, std::string text) {
  auto outcome = pipeline::format_source(pipeline, parsed(std::move(text)));
  EXPECT_TRUE(outcome.ok());
  return std::string(outcome->source.text());
}

TEST(RuleFactory, BuildsTheRuleOfEveryRow) {
  Config working = pipeline::effective_selection(Config{}, {}, {});
  for (RuleId id : all_rule_ids()) {
    SCOPED_TRACE(rule_id_text(id));
    std::unique_ptr<const Rule> rule = make_rule(id, working);
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->id(), id);
  }
  // Every row has its own class now: no rule runs as a bare settings record.
  for (RuleId id : all_rule_ids()) EXPECT_TRUE(has_rule_class(id)) << rule_id_text(id);
}

TEST(ToyRule, RunsThroughBuildPipelineWithATestFactory) {
  // Both pipelines get the same configuration and differ in their factory alone, so a difference
  // in output comes from the rule class.
  pipeline::Pipeline program = pipeline::build_pipeline(Config{}, {}, {}, factory());
  pipeline::Pipeline toy = pipeline::build_pipeline(Config{}, {}, {}, toy::toy_factory());
  // The program's own rule leaves a "#:" comment alone, where the toy spaces it.
  EXPECT_EQ(formatted(program, "x = 1  #note\n#:doc\n"), "x = 1  # note\n#:doc\n");
  EXPECT_EQ(formatted(toy, "#:doc\n"), "# :doc\n");
  // The toy still leaves a `#!` comment as it is, though it spaces `#:`.
  EXPECT_EQ(formatted(toy, "x = 1  #note\n#!shebang-like\n"), "x = 1  # note\n#!shebang-like\n");
  EXPECT_EQ(toy.factory().make, &toy::make_toy_rule);

  // `rule` takes a position in the pipeline, so the id is mapped to one first.
  const Rule& rule = toy.rule(rule_position(RuleId::kNormalizeCommentSpacing));
  EXPECT_EQ(rule.id_text(), "normalize-comment-spacing");
  EXPECT_EQ(rule.description(), "normalize comment spacing");
  std::string described;
  rule.describe_settings(described, true);
  EXPECT_EQ(described, "NormalizeCommentSpacingSettings");
  EXPECT_EQ(toy::ToyCommentSpacing::row().batch_peers.size(), 28u);

  // Ignored, the toy's row is absent; its factory still builds the remaining rules.
  pipeline::Pipeline without =
      pipeline::build_pipeline(Config{}, {}, Ids{"normalize-comment-spacing"}, toy::toy_factory());
  EXPECT_EQ(without.size(), kRuleCount - 1);
  EXPECT_EQ(formatted(without, "x = 1  #note\n"), "x = 1  #note\n");
}

// The case runner over in-memory cases of the toy (the default rule of these hooks).
testing::GoldenHooks toy_hooks() {
  return testing::rule_case_hooks(toy::toy_factory(), "normalize-comment-spacing");
}

TEST(RuleCaseRunner, SelectsTheDirectorysRuleOrTheCasesSelection) {
  // The finding sits where the space goes in: in `x = 1  #note` the `#` is column 8, so the
  // insertion is at column 9.
  GoldenCase spaced{.input = "x = 1  #note\n", .output = "x = 1  # note\n",
                    .findings = {"1:9 normalize-comment-spacing: normalize comment spacing"}};
  testing::check_golden_case(spaced, toy_hooks());

  // Selecting "default" must behave just like giving no selection.
  GoldenCase by_default = spaced;
  by_default.select = std::vector<std::string>{"default"};
  testing::check_golden_case(by_default, toy_hooks());

  // With align-comments selected the comment stays unspaced, so the output inherited from `spaced`
  // has to fail. Once that output is reset, the same case passes as one that expects no change.
  GoldenCase other = spaced;
  other.select = std::vector<std::string>{"align-comments"};
  other.findings.clear();
  EXPECT_NONFATAL_FAILURE(testing::check_golden_case(other, toy_hooks()), "output differs");
  other.output.reset();
  testing::check_golden_case(other, toy_hooks());

  // The id is one letter off (`s` for `z`), which must be reported as unknown rather than pass as
  // an empty selection.
  GoldenCase unknown = spaced;
  unknown.select = std::vector<std::string>{"normalise-comment-spacing"};
  EXPECT_NONFATAL_FAILURE(testing::check_golden_case(unknown, toy_hooks()),
                          "case selects unknown rule id `normalise-comment-spacing`");
}

TEST(RuleCaseRunner, ReadsConfigAndPathAndRendersCharacterColumns) {
  // The é is two bytes but one character, so the `x` after `#` is column 10; counting bytes would
  // give 11.
  GoldenCase wide{.input = "s = \"\xC3\xA9\" #x\n", .output = "s = \"\xC3\xA9\" # x\n",
                  .findings = {"1:10 normalize-comment-spacing: normalize comment spacing"}};
  testing::check_golden_case(wide, toy_hooks());

  // The misspelt key is deliberate. It must fail with a different message from the next case,
  // where the key is right and its value has the wrong type.
  GoldenCase typo{.config = "code-line-lenght = 40\n", .input = "x = 1\n"};
  EXPECT_NONFATAL_FAILURE(testing::check_golden_case(typo, toy_hooks()), "unknown key `code-line-lenght`");
  GoldenCase refused{.config = "code-line-length = \"wide\"\n", .input = "x = 1\n"};
  EXPECT_NONFATAL_FAILURE(testing::check_golden_case(refused, toy_hooks()), "case config is refused");

  // A notebook case is the notebook's JSON: text that is none is refused; the cells run joined,
  // findings count lines in the joined cells, and the output is the document written back.
  GoldenCase not_json{.path = "nb.ipynb", .input = "x = 1\n"};
  auto refused_kind =
      testing::run_rule_case(not_json, not_json.input, toy::toy_factory(), "normalize-comment-spacing");
  ASSERT_FALSE(refused_kind.ok());
  EXPECT_NE(refused_kind.error().to_string().find("notebook does not read"), std::string::npos);
  // The first cell stores its source as a list of strings and the second as a plain string. Input
  // and output share this helper, so the test also requires both forms and the layout to survive
  // the round trip.
  const auto cells = [](std::string_view first, std::string_view second) {
    return "{\n \"cells\": [\n  {\n   \"cell_type\": \"code\",\n   \"source\": [\n    \"" + std::string(first) +
           "\"\n   ]\n  },\n  {\n   \"cell_type\": \"code\",\n   \"source\": \"" + std::string(second) +
           "\"\n  }\n ],\n \"metadata\": {},\n \"nbformat\": 4,\n \"nbformat_minor\": 5\n}\n";
  };
  GoldenCase notebook{.path = "nb.ipynb",
                      .input = cells("s = 1 #x", "t = 2 #y"),
                      .output = cells("s = 1 # x", "t = 2 # y"),
                      .findings = {"1:8 normalize-comment-spacing: normalize comment spacing",
                                   "2:8 normalize-comment-spacing: normalize comment spacing"}};
  testing::check_golden_case(notebook, toy_hooks());
  GoldenCase clean{.path = "nb.ipynb", .input = "{\"cells\": [], \"metadata\": {}, \"nbformat\": 4, \"nbformat_minor\": 5}\n"};
  testing::check_golden_case(clean, toy_hooks());  // nothing to change: the document as it came
  GoldenCase stub{.path = "pkg/types.pyi", .input = "x: int  #note\n"};
  auto run = testing::run_rule_case(stub, stub.input, toy::toy_factory(), "normalize-comment-spacing");
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->output, "x: int  # note\n");
}

// Records what the working copy said about align-comments when align-equals was built.
bool g_align_comments_enabled = false;
// The result goes to a file-level flag because `make` holds a plain function pointer, which can
// carry no captured state.
std::unique_ptr<const Rule> recording_factory(RuleId id, const Config& working) {
  if (id == RuleId::kAlignEquals) g_align_comments_enabled = working.rules.enabled(RuleId::kAlignComments);
  return make_rule(id, working);
}

TEST(RuleCaseRunner, SelectionLeavesTheOtherEnableSwitchesToTheConfig) {
  const RuleFactory recording{.make = &recording_factory, .forecasters = forecasters()};
  GoldenCase equals{.select = std::vector<std::string>{"align-equals"}, .input = "x = 1\n"};
  testing::check_golden_case(equals, testing::rule_case_hooks(recording, "align-equals"));
  // The flag starts out false, so true also shows that the recording factory was really called.
  EXPECT_TRUE(g_align_comments_enabled);
  equals.config = "[rules.align-comments]\nenabled = false\n";
  testing::check_golden_case(equals, testing::rule_case_hooks(recording, "align-equals"));
  EXPECT_FALSE(g_align_comments_enabled);
  // `--select` itself switches the unselected rules off.
  (void)pipeline::build_pipeline(Config{}, Ids{"align-equals"}, {}, recording);
  EXPECT_FALSE(g_align_comments_enabled);
}

}  // namespace
}  // namespace velin::rules::all
