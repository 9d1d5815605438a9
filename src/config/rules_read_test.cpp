#include <gtest/gtest.h>

#include <functional>

#include "config/config.h"
#include "config/read.h"
#include "config/read_test_support.h"

namespace velin::config {
namespace {

using testing::Outcome;
using testing::read;

struct ReadCase {
  const char* name;
  std::string toml;
  std::function<void(RuleConfigs&)> edit;
  std::vector<std::string> warnings = {};
};

TEST(ReadRules, Accepted) {
  const std::vector<ReadCase> cases = {
      {"empty rules table", "[rules]\n", nullptr},
      {"empty inline table", "rules = {}\n", nullptr},
      {"empty array", "rules = []\n", nullptr},
      {"entry true", "rules.reflow-calls = true\n", nullptr},
      {"entry empty sub-table", "[rules.reflow-calls]\n", nullptr},
      {"entry false keeps other defaults", "rules.reflow-calls = false\n",
       [](RuleConfigs& r) { r.reflow_calls.enabled = false; }},
      {"align-equals false keeps max-shift", "rules.align-equals = false\n",
       [](RuleConfigs& r) { r.align_equals = {.enabled = false, .max_shift = MaxShift::capped(16)}; }},
      {"inlinable-bindings false keeps pattern", "rules.inlinable-bindings = false\n",
       [](RuleConfigs& r) { r.inlinable_bindings.enabled = false; }},
      {"max-shift forms",
       "[rules.align-equals]\nmax-shift = 0\n[rules.align-colons]\nmax-shift = false\n"
       "[rules.stack-method-chains]\nmax-shift = 5\nmax-links = false\n",
       [](RuleConfigs& r) {
         r.align_equals.max_shift = MaxShift::no_shift();
         r.align_colons.max_shift = MaxShift::unlimited();
         r.stack_method_chains.max_shift = MaxShift::capped(5);
         r.stack_method_chains.max_links = InlineBudget::none();
       }},
      {"every sub-table key",
       "[rules.bare-imports]\nallow = [\"os\"]\nexempt-aliased = false\nmax-attributes = 0\n"
       "[rules.reassigned-constants]\nallow = []\n"
       "[rules.miscased-constants]\nallow-pattern = \"[A-Z]*\"\n"
       "[rules.reflow-collections]\nexplode = false\nmax-dict-entries = false\nmax-atomics = 2\n"
       "[rules.band-constants]\nmax-tiers = 1\ngroup-subcategories = false\n"
       "[rules.line-overflow]\nsuggest-string-splits = false\n",
       [](RuleConfigs& r) {
         r.bare_imports.allow = {"os"};
         r.bare_imports.exempt_aliased = false;
         r.bare_imports.max_attributes = 0;
         r.miscased_constants.allow_pattern = *AllowPattern::parse("[A-Z]*");
         r.reflow_collections.explode = false;
         r.reflow_collections.max_dict_entries = InlineBudget::none();
         r.reflow_collections.max_atomics = InlineBudget::of(2);
         r.band_constants.max_tiers = InlineBudget::of(1);
         r.band_constants.group_subcategories = false;
         r.line_overflow.suggest_string_splits = false;
       }},
      {"wrong spellings are unknown keys",
       "[rules]\nReflow-Calls = false\nreflow_calls = false\nreflow-call = false\n", nullptr,
       {"rules.Reflow-Calls", "rules.reflow-call", "rules.reflow_calls"}},
      {"unknown entry skipped whole",
       "[rules.extra]\nnested = { deeper = 1 }\n[[rules.other]]\nx = 1\n", nullptr,
       {"rules.extra", "rules.other"}},
      {"unknown sub-table key", "[rules.align-equals]\nmax-shfit = 3\nEnabled = false\n", nullptr,
       {"rules.align-equals.Enabled", "rules.align-equals.max-shfit"}},
      {"unknown key holding an inline table", "[rules.reflow-calls]\nextra = { a = 1 }\n", nullptr,
       {"rules.reflow-calls.extra"}},
      {"positional two falses", "rules = [false, false]\n",
       [](RuleConfigs& r) {
         r.shed_backslash_continuations.enabled = false;
         r.normalize_literals.enabled = false;
       }},
      {"positional unknown key by index", "rules = [true, true, { foo = 1 }]\n", nullptr,
       {"rules.2.foo"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = read(c.toml);
    ASSERT_TRUE(out.config.has_value()) << out.error->display();
    RuleConfigs expected;
    if (c.edit) c.edit(expected);
    EXPECT_EQ(out.config->rules, expected);
    EXPECT_EQ(out.warnings, c.warnings);
  }
}

TEST(ReadRules, PositionalOf42IsReadWhole) {
  std::string all = "rules = [";
  for (int i = 0; i < 42; ++i) all += i ? ", false" : "false";
  Outcome out = read(all + "]\n");
  ASSERT_TRUE(out.config.has_value());
  RuleConfigs::visit(out.config->rules, [](rules::RuleId id, const auto& t) {
    EXPECT_FALSE(t.enabled) << rules::rule_id_text(id);
  });
  out = read(all + ", true]\n");
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->message, "invalid length 43, expected fewer elements in array");
  EXPECT_EQ(out.error->keys, std::vector<std::string>{"rules"});
}

struct FailCase {
  const char* name;
  std::string toml;
  std::string message;
  std::vector<std::string> keys;
  std::vector<std::string> warnings = {};
};

TEST(ReadRules, Refused) {
  const std::string entry = "expected a boolean toggle or a rule sub-table";
  const std::vector<FailCase> cases = {
      {"integer entry", "[rules]\nreflow-calls = 3\n", "invalid type: integer `3`, " + entry,
       {"rules", "reflow-calls"}},
      {"string entry", "rules.reflow-calls = \"off\"\n", "invalid type: string \"off\", " + entry,
       {"rules", "reflow-calls"}},
      {"float entry", "rules.reflow-calls = 1.5\n", "invalid type: floating point `1.5`, " + entry,
       {"rules", "reflow-calls"}},
      {"array entry", "rules.reflow-calls = []\n", "invalid type: sequence, " + entry,
       {"rules", "reflow-calls"}},
      {"date-time entry", "rules.reflow-calls = 1979-05-27T07:32:00Z\n",
       "invalid type: string \"1979-05-27T07:32:00Z\", " + entry, {"rules", "reflow-calls"}},
      {"align-equals integer", "rules.align-equals = 1\n", "invalid type: integer `1`, " + entry,
       {"rules", "align-equals"}},
      {"first failure in key order", "[rules]\nreflow-calls = 1\nalign-equals = \"x\"\n",
       "invalid type: string \"x\", " + entry, {"rules", "align-equals"}},
      {"aa warned before the failure, zz never",
       "[rules]\nzz = 1\nalign-equals = 1\naa = 1\n", "invalid type: integer `1`, " + entry,
       {"rules", "align-equals"}, {"rules.aa"}},
      {"positional second element", "rules = [true, 3]\n", "invalid type: integer `3`, " + entry,
       {"rules"}},
      {"enabled integer", "rules.reflow-calls.enabled = 1\n",
       "invalid type: integer `1`, expected a boolean", {"rules", "reflow-calls", "enabled"}},
      {"enabled quoted", "rules.reflow-calls.enabled = \"true\"\n",
       "invalid type: string \"true\", expected a boolean", {"rules", "reflow-calls", "enabled"}},
      {"max-shift -1", "rules.align-equals.max-shift = -1\n",
       "data did not match any variant of untagged enum Value",
       {"rules", "align-equals", "max-shift"}},
      {"max-shift true", "rules.align-comments.max-shift = true\n",
       "`max-shift` accepts a non-negative integer or `false`, not `true`",
       {"rules", "align-comments", "max-shift"}},
      {"max-args true", "rules.reflow-calls.max-args = true\n",
       "expected a positive integer or `false`, not `true`", {"rules", "reflow-calls", "max-args"}},
      {"max-params 0", "rules.reflow-signatures.max-params = 0\n",
       "data did not match any variant of untagged enum Value",
       {"rules", "reflow-signatures", "max-params"}},
      {"max-attributes -1", "rules.bare-imports.max-attributes = -1\n",
       "invalid value: integer `-1`, expected usize", {"rules", "bare-imports", "max-attributes"}},
      {"max-attributes 2.5", "rules.bare-imports.max-attributes = 2.5\n",
       "invalid type: floating point `2.5`, expected usize",
       {"rules", "bare-imports", "max-attributes"}},
      {"allow single string", "rules.bare-imports.allow = \"os\"\n",
       "invalid type: string \"os\", expected a sequence", {"rules", "bare-imports", "allow"}},
      {"allow holding a number", "rules.reassigned-constants.allow = [1]\n",
       "invalid type: integer `1`, expected a string", {"rules", "reassigned-constants", "allow"}},
      {"allow fails before zzz", "[rules.bare-imports]\nzzz = 1\nallow = [1]\n",
       "invalid type: integer `1`, expected a string", {"rules", "bare-imports", "allow"}},
      {"aaa warned then allow fails", "[rules.bare-imports]\naaa = 1\nallow = [1]\n",
       "invalid type: integer `1`, expected a string", {"rules", "bare-imports", "allow"},
       {"rules.bare-imports.aaa"}},
      {"allow-pattern integer", "rules.inlinable-bindings.allow-pattern = 1\n",
       "invalid type: integer `1`, expected a string",
       {"rules", "inlinable-bindings", "allow-pattern"}},
      {"allow-pattern bad range", "rules.miscased-constants.allow-pattern = \"[b-a]\"\n",
       "error parsing glob '[b-a]': invalid range; 'b' > 'a'",
       {"rules", "miscased-constants", "allow-pattern"}},
      {"allow-pattern nested", "rules.miscased-constants.allow-pattern = \"{a,{b}}\"\n",
       "error parsing glob '{a,{b}}': nested alternate groups are not allowed",
       {"rules", "miscased-constants", "allow-pattern"}},
      {"allow-pattern unclosed class", "rules.inlinable-bindings.allow-pattern = \"[a\"\n",
       "error parsing glob '[a': unclosed character class; missing ']'",
       {"rules", "inlinable-bindings", "allow-pattern"}},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = read(c.toml);
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message, c.message);
    EXPECT_EQ(out.error->keys, c.keys);
    EXPECT_FALSE(out.error->span.has_value());
    EXPECT_EQ(out.warnings, c.warnings);
  }
}

// Every one of the 42 rules reads its boolean and refuses an integer the same way.
TEST(ReadRules, EveryRuleEntry) {
  for (rules::RuleId id : rules::all_rule_ids()) {
    std::string key(rules::rule_id_text(id));
    SCOPED_TRACE(key);
    Outcome off = read("[rules]\n" + key + " = false\n");
    ASSERT_TRUE(off.config.has_value());
    EXPECT_FALSE(off.config->rules.enabled(id));
    Config expected;
    expected.rules.set_enabled(id, false);
    EXPECT_EQ(*off.config, expected);
    Outcome bad = read("[rules]\n" + key + " = 7\n");
    ASSERT_TRUE(bad.error.has_value());
    EXPECT_EQ(bad.error->message,
              "invalid type: integer `7`, expected a boolean toggle or a rule sub-table");
    EXPECT_EQ(bad.error->keys, (std::vector<std::string>{"rules", key}));
  }
}

}  // namespace
}  // namespace velin::config
