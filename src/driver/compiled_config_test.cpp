/*
 * Checks what goes into the cache-key prefix by comparing finalized hashes: inputs that should
 * matter must change the hash, and equivalent selections must not.
 */
#include "driver/compiled_config.h"

#include <gtest/gtest.h>

#include "cache/cache_key.h"
#include "rules/all/factory.h"

namespace velin::driver {
namespace {

using config::Config;
using Ids = std::vector<std::string>;

// Finalizes through a const reference, so the compiled hasher can still be copied and fed
// afterwards.
std::string key_of(const CompiledConfig& compiled) { return compiled.key_hasher.finalize_hex(); }

TEST(CompiledConfig, ContextStrings) {
  EXPECT_EQ(cache::kKeyContextAsWritten.size(), 41u);
  EXPECT_EQ(cache::kKeyContextAgainstRewrite.size(), 50u);
}

TEST(CompiledConfig, PrefixEqualsAHandBuiltFeed) {
  CompiledConfig compiled = compile_config(Config{}, {}, {}, false, rules::all::factory());
  EXPECT_EQ(compiled.toml_text, Config{}.to_toml_string());
  EXPECT_EQ(compiled.config, Config{});
  EXPECT_EQ(compiled.pipeline.size(), rules::kRuleCount);

  // Rebuilds the prefix by hand, so any change to the order or form of what is fed shows up here.
  Blake3 expected = Blake3::derive_key("velin cache entry, diagnostics as written");
  const std::string& text = compiled.toml_text;
  uint64_t length = text.size();
  uint8_t length_bytes[8];
  // Lowest byte first: a length of 300 gives 0x2C, 0x01 and six zero bytes.
  for (int i = 0; i < 8; ++i) length_bytes[i] = static_cast<uint8_t>(length >> (8 * i));
  expected.update(std::span<const uint8_t>(length_bytes, 8));
  expected.update(text);
  std::string ids;
  for (rules::RuleId id : rules::all_rule_ids()) {
    ids += rules::rule_id_text(id);
    ids += '\n';
  }
  expected.update(ids);
  expected.update(std::string_view("0.10.1"));
  expected.update(std::string_view("11"));
  EXPECT_EQ(key_of(compiled), expected.finalize_hex());
}

TEST(CompiledConfig, KeyAbsorbsExactlyItsInputs) {
  const std::string base = key_of(compile_config(Config{}, {}, {}, false, rules::all::factory()));

  EXPECT_NE(key_of(compile_config(Config{}, {}, {}, true, rules::all::factory())), base);

  // Naming every rule must give the same key as an empty selection.
  Ids all;
  for (rules::RuleId id : rules::all_rule_ids()) all.emplace_back(rules::rule_id_text(id));
  EXPECT_EQ(key_of(compile_config(Config{}, all, {}, false, rules::all::factory())), base);

  CompiledConfig ignoring = compile_config(Config{}, {}, Ids{"align-equals"}, false, rules::all::factory());
  EXPECT_EQ(ignoring.toml_text, Config{}.to_toml_string());
  // The text is still the default one, so the difference has to come from the selected rules.
  EXPECT_NE(key_of(ignoring), base);

  // Two selections that pick the same rules share the prefix.
  Ids all_but_equals = all;
  std::erase(all_but_equals, "align-equals");
  EXPECT_EQ(key_of(compile_config(Config{}, all_but_equals, {}, false, rules::all::factory())),
            key_of(ignoring));

  Config shifted;
  shifted.rules.align_equals.max_shift = config::MaxShift::capped(4);
  EXPECT_NE(key_of(compile_config(shifted, {}, {}, false, rules::all::factory())), base);

  // A disabled rule changes both the text and the selected ids.
  Config disabled;
  disabled.rules.align_equals.enabled = false;
  CompiledConfig compiled_disabled = compile_config(disabled, {}, {}, false, rules::all::factory());
  EXPECT_NE(compiled_disabled.toml_text, Config{}.to_toml_string());
  // `ignoring` has the default text, so turning a rule off in the configuration must not share a
  // key with ignoring it for a run.
  EXPECT_NE(key_of(compiled_disabled), key_of(ignoring));
}

// One rule is selected, so the pipeline has size 1 while the stored configuration still has the
// others enabled.
TEST(CompiledConfig, KeepsTheConfigurationUnselected) {
  Config config;
  config.report_unstable_output = false;
  CompiledConfig compiled = compile_config(config, Ids{"align-equals"}, {}, false, rules::all::factory());
  EXPECT_EQ(compiled.config, config);
  EXPECT_TRUE(compiled.config.rules.align_comments.enabled);
  EXPECT_EQ(compiled.pipeline.size(), 1u);
}

// Two copies fed the same bytes must agree, and the original must still match a fresh compile, so
// feeding a copy leaves it untouched.
TEST(CompiledConfig, HasherIsClonedNotConsumed) {
  CompiledConfig compiled = compile_config(Config{}, {}, {}, false, rules::all::factory());
  Blake3 first = compiled.key_hasher;
  first.update(std::string_view("file a"));
  Blake3 second = compiled.key_hasher;
  second.update(std::string_view("file a"));
  EXPECT_EQ(first.finalize_hex(), second.finalize_hex());
  EXPECT_EQ(key_of(compiled), key_of(compile_config(Config{}, {}, {}, false, rules::all::factory())));
}

}  // namespace
}  // namespace velin::driver
