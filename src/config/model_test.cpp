/*
 * Pins down the configuration record without reading a file: its default values, copying, the
 * budgets derived from several fields, the default name patterns and the parsing of Python
 * versions. The tests start from a default-constructed `Config` and change single fields, so a
 * changed default can break tests beyond the one that lists them.
 */
#include <gtest/gtest.h>

#include "config/config.h"

namespace velin::config {
namespace {

TEST(ConfigModel, DefaultsMatchTheKeyTable) {
  Config c;
  EXPECT_EQ(c.code_budget(), 88u);
  EXPECT_EQ(c.docstring_budget(), 76u);
  EXPECT_EQ(c.import_line_length, InlineBudget::of(120));
  EXPECT_EQ(c.docstring_structured_policy, DocstringStructuredPolicy::kCodeLineLength);
  EXPECT_TRUE(c.report_unstable_output);
  EXPECT_FALSE(c.target_version.has_value());
  EXPECT_TRUE(c.imports.first_party.empty());
  EXPECT_EQ(c.cache, (CacheConfig{.enabled = true, .max_entries = 10000, .max_size_mib = 100}));
  EXPECT_EQ(c.rules.stack_method_chains.max_links, InlineBudget::of(2));
  EXPECT_EQ(c.rules.reflow_calls.max_args, InlineBudget::of(3));
  EXPECT_EQ(c.rules.reflow_signatures.max_params, InlineBudget::of(4));
  EXPECT_EQ(c.rules.reflow_collections.max_atomics, InlineBudget::of(8));
  EXPECT_EQ(c.rules.reflow_collections.max_dict_entries, InlineBudget::of(3));
  EXPECT_EQ(c.rules.band_constants.max_tiers, InlineBudget::of(2));
  EXPECT_EQ(c.rules.bare_imports.max_attributes, 4u);
  EXPECT_EQ(c.rules.align_colons.max_shift, MaxShift::capped(16));
  EXPECT_EQ(c.rules.align_equals.max_shift, MaxShift::capped(16));
  EXPECT_EQ(c.rules.stack_method_chains.max_shift, MaxShift::capped(16));
  EXPECT_EQ(c.rules.inlinable_bindings.allow_pattern.text(), "_*");
  EXPECT_EQ(c.rules.miscased_constants.allow_pattern.text(), "");
  // Counts the visited rules, because the checks inside the callback would pass unnoticed for a
  // rule that `visit` leaves out. Adding a rule means raising the expected 42.
  int rules_seen = 0;
  RuleConfigs::visit(c.rules, [&](rules::RuleId id, const auto& table) {
    EXPECT_TRUE(table.enabled) << rules::rule_id_text(id);
    // Looks the same switch up by id, so the id must lead to the table that `visit` pairs with it.
    EXPECT_TRUE(c.rules.enabled(id));
    ++rules_seen;
  });
  EXPECT_EQ(rules_seen, 42);
  EXPECT_EQ(Config::defaults(), Config{});
}

TEST(ConfigModel, CloneIsEqualAndIndependent) {
  Config a;
  // The repeated name is deliberate input: the clone has to carry the list over as it is,
  // duplicates included.
  a.imports.first_party = {"velin", "velin"};
  a.rules.set_enabled(rules::RuleId::kAlignEquals, false);
  Config b = a.clone();
  EXPECT_EQ(a, b);
  // Changing the clone's list must make the two unequal; if they shared storage, the original
  // would change as well and they would still compare equal.
  b.imports.first_party.push_back("x");
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.rules.align_equals.enabled);
  EXPECT_FALSE(b.rules.enabled(rules::RuleId::kAlignEquals));
}

TEST(ConfigModel, ImportBudgetFallsBackToCodeLineLength) {
  Config c;
  // Without an import limit of its own, the budget follows the code line length, here 100 and not
  // the default 88.
  c.import_line_length = InlineBudget::none();
  c.code_line_length = 100;
  EXPECT_EQ(c.import_budget(), 100u);
  // Switching the policy moves structured docstring text to the docstring budget of 76, although
  // the code line length is still 100.
  c.docstring_structured_policy = DocstringStructuredPolicy::kDocstringLineLength;
  EXPECT_EQ(c.structured_docstring_budget(), 76u);
}

TEST(ConfigModel, DefaultAllowPatterns) {
  AllowPattern underscore = AllowPattern::underscore_default();
  // The star may stand for nothing, so a lone underscore matches; "public_" fails because the
  // underscore has to come first.
  EXPECT_TRUE(underscore.matches("_"));
  EXPECT_TRUE(underscore.matches("_private"));
  EXPECT_FALSE(underscore.matches("public_"));
  AllowPattern empty = AllowPattern::empty_default();
  // An empty pattern matches the empty name but not "X", so it doesn't act as a wildcard.
  EXPECT_TRUE(empty.matches(""));
  EXPECT_FALSE(empty.matches("X"));
  EXPECT_EQ(underscore.debug(), "AllowPattern(\"_*\")");
  EXPECT_EQ(underscore.debug(true), "AllowPattern(\n    \"_*\",\n)");
}

TEST(PythonVersion, Parse) {
  struct Case {
    const char* input;
    const char* expected;  // "M.m" or the message
  };
  // The text is split at the first dot, so "3.12.1" has the minor part "12.1" and fails on its
  // second dot. A leading plus and leading zeros are accepted and vanish from the printed version,
  // as "03.010" becomes "3.10", while a minus sign or a space is an invalid digit.
  const Case cases[] = {
      {"3.10", "3.10"},
      {"3.9", "3.9"},
      {"+3.+7", "3.7"},
      {"03.010", "3.10"},
      {"3", "Invalid python version `3`: expected `major.minor`"},
      {"3.12.1", "Invalid minor version `12.1`: invalid digit found in string"},
      {"3.256", "Invalid minor version `256`: number too large to fit in target type"},
      {"3.", "Invalid minor version ``: cannot parse integer from empty string"},
      {".3", "Invalid major version ``: cannot parse integer from empty string"},
      {"x.3", "Invalid major version `x`: invalid digit found in string"},
      {"3.+", "Invalid minor version `+`: invalid digit found in string"},
      {"3.-1", "Invalid minor version `-1`: invalid digit found in string"},
      {" 3.1", "Invalid major version ` 3`: invalid digit found in string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const syntax::PythonVersionParse v = syntax::parse_python_version(c.input);
    // One column serves both outcomes: the version's text if parsing succeeded, otherwise the
    // error message.
    EXPECT_EQ(v.version ? v.version->to_string() : v.error, c.expected);
  }
}

}  // namespace
}  // namespace velin::config
