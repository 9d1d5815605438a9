#include <gtest/gtest.h>

#include "config/off.h"

namespace velin::config {
namespace {

// The pipeline's view: every `enabled` says whether the rule runs.
RuleConfigs running(const RuleConfigs& rules, std::vector<rules::RuleId> select,
                    std::vector<rules::RuleId> ignore) {
  RuleConfigs view = rules;
  for (rules::RuleId id : rules::all_rule_ids()) {
    bool on = select.empty() ? rules.enabled(id)
                             : std::find(select.begin(), select.end(), id) != select.end();
    if (std::find(ignore.begin(), ignore.end(), id) != ignore.end()) on = false;
    view.set_enabled(id, on);
  }
  return view;
}

TEST(Off, RecordsForConfigurations) {
  RuleConfigs defaults;
  EXPECT_TRUE(off_records(defaults).empty());
  EXPECT_FALSE(bare_imports_off(defaults).has_value());

  RuleConfigs no_explode;
  no_explode.reflow_collections.explode = false;
  EXPECT_EQ(off_records(no_explode), (std::vector<Off>{{"explode", "reflow-collections"}}));

  RuleConfigs both = no_explode;
  both.reflow_collections.enabled = false;
  EXPECT_EQ(off_records(both), (std::vector<Off>{{std::nullopt, "reflow-collections"}}));

  std::vector<Off> only_lint = off_records(running(defaults, {rules::RuleId::kLineOverflow}, {}));
  ASSERT_EQ(only_lint.size(), 41u);
  EXPECT_EQ(only_lint.front(), (Off{std::nullopt, "shed-backslash-continuations"}));
  EXPECT_EQ(only_lint.back(), (Off{std::nullopt, "restated-types"}));

  EXPECT_EQ(off_records(running(defaults, {}, {rules::RuleId::kReflowCalls})),
            (std::vector<Off>{{std::nullopt, "reflow-calls"}}));

  RuleConfigs no_split;
  no_split.reflow_imports.split_multi_module = false;
  EXPECT_TRUE(off_records(no_split).empty());
  EXPECT_EQ(bare_imports_off(no_split), (Off{"split-multi-module", "reflow-imports"}));
  std::vector<Off> ignored = off_records(running(no_split, {}, {rules::RuleId::kReflowImports}));
  ASSERT_NE(find_off(ignored, "reflow-imports"), nullptr);
  EXPECT_EQ(find_off(ignored, "reflow-imports")->reason(), "with `reflow-imports` off");
  EXPECT_EQ(find_off(ignored, "reflow-calls"), nullptr);
}

TEST(Off, ReasonsAndDebugForms) {
  Off explode{"explode", "reflow-collections"};
  Off calls{std::nullopt, "reflow-calls"};
  EXPECT_EQ(explode.reason(), "with `explode` off on `reflow-collections`");
  EXPECT_EQ(calls.reason(), "with `reflow-calls` off");
  EXPECT_EQ(explode.debug(), "Off { facet: Some(\"explode\"), rule: reflow-collections }");
  EXPECT_EQ(calls.debug(), "Off { facet: None, rule: reflow-calls }");
  EXPECT_EQ(explode.debug(true),
            "Off {\n    facet: Some(\n        \"explode\",\n    ),\n    rule: reflow-collections,\n}");
  EXPECT_EQ(calls.debug(true), "Off {\n    facet: None,\n    rule: reflow-calls,\n}");

  std::vector<Off> list = {calls, explode};
  EXPECT_EQ(off_list_debug({}), "[]");
  EXPECT_EQ(off_list_debug({}, true), "[]");
  EXPECT_EQ(off_list_debug(list),
            "[Off { facet: None, rule: reflow-calls }, Off { facet: Some(\"explode\"), rule: "
            "reflow-collections }]");
  EXPECT_EQ(off_list_debug(std::vector<Off>{calls}, true),
            "[\n    Off {\n        facet: None,\n        rule: reflow-calls,\n    },\n]");
  EXPECT_EQ(optional_off_debug(std::nullopt), "None");
  Off split{"split-multi-module", "reflow-imports"};
  EXPECT_EQ(optional_off_debug(split),
            "Some(Off { facet: Some(\"split-multi-module\"), rule: reflow-imports })");
  EXPECT_EQ(optional_off_debug(split, true),
            "Some(\n    Off {\n        facet: Some(\n            \"split-multi-module\",\n"
            "        ),\n        rule: reflow-imports,\n    },\n)");
}

TEST(OffDeathTest, UnregisteredId) {
  RuleConfigs rules;
  EXPECT_DEATH((void)rule_off_reason(rules, "reflow_calls"),
               "internal error: entered unreachable code: rule id must be registered");
}

}  // namespace
}  // namespace velin::config
