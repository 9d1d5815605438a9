#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/config.h"
#include "config/read.h"

namespace velin::config {
namespace {

std::string read_fixture(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Config read_config(const std::string& text) {
  auto table = parse_toml(text);
  EXPECT_TRUE(table.ok());
  auto config = Config::deserialize(*table, ignore_unknown_keys());
  EXPECT_TRUE(config.ok()) << config.error().display();
  return *config;
}

TEST(ConfigText, DefaultIsGolden) {
  std::string text = Config{}.to_toml_string();
  EXPECT_EQ(text, read_fixture("testdata/default_config.toml"));
  EXPECT_TRUE(text.starts_with(
      "code-line-length = 88\ndocstring-line-length = 76\n"
      "docstring-structured-policy = \"code-line-length\"\nimport-line-length = 120\n"
      "report-unstable-output = true\n\n[cache]\nenabled = true\nmax-entries = 10000\n"
      "max-size-mib = 100\n\n[imports]\nfirst-party = []\n\n"
      "[rules.shed-backslash-continuations]\nenabled = true\n\n[rules.normalize-literals]\n"
      "enabled = true\nunify-numerics = true\nunify-prefixes = true\nunify-quotes = true\n"));
  EXPECT_TRUE(text.ends_with(
      "[rules.restated-types]\nenabled = true\n\n[rules.line-overflow]\nenabled = true\n"
      "suggest-string-splits = true\n"));
  size_t headers = 0;
  for (size_t at = text.find("\n\n["); at != std::string::npos; at = text.find("\n\n[", at + 1))
    ++headers;
  EXPECT_EQ(headers, 44u);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
}

TEST(ConfigText, ChangedValuesOnly) {
  Config c;
  c.target_version = PythonVersion{3, 10};
  c.import_line_length = InlineBudget::none();
  c.rules.reflow_calls.max_args = InlineBudget::none();
  c.rules.align_equals.max_shift = MaxShift::unlimited();
  std::string expected = read_fixture("testdata/default_config.toml");
  auto replace = [&](std::string_view from, std::string_view to) {
    size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("import-line-length = 120\nreport-unstable-output = true\n",
          "import-line-length = false\nreport-unstable-output = true\ntarget-version = \"3.10\"\n");
  replace("[rules.reflow-calls]\nenabled = true\nmax-args = 3\n",
          "[rules.reflow-calls]\nenabled = true\nmax-args = false\n");
  replace("[rules.align-equals]\nenabled = true\nmax-shift = 16\n",
          "[rules.align-equals]\nenabled = true\nmax-shift = false\n");
  EXPECT_EQ(c.to_toml_string(), expected);
}

TEST(ConfigText, ValueForms) {
  Config c;
  c.code_line_length.reset();
  c.docstring_line_length.reset();
  c.rules.align_equals.enabled = false;
  c.rules.align_comments.max_shift = MaxShift::no_shift();
  c.imports.first_party = {"b", "a"};
  c.rules.miscased_constants.allow_pattern = *AllowPattern::parse("a\"b");
  c.rules.inlinable_bindings.allow_pattern = *AllowPattern::parse("x'\"");
  c.target_version = PythonVersion{3, 9};
  std::string text = c.to_toml_string();
  EXPECT_TRUE(text.starts_with("docstring-structured-policy = \"code-line-length\"\n"));
  EXPECT_NE(text.find("target-version = \"3.9\"\n\n[cache]"), std::string::npos);
  EXPECT_NE(text.find("[rules.align-equals]\nenabled = false\nmax-shift = 16\n"), std::string::npos);
  EXPECT_NE(text.find("[rules.align-comments]\nenabled = true\nmax-shift = 0\n"), std::string::npos);
  EXPECT_NE(text.find("first-party = [\"b\", \"a\"]\n"), std::string::npos);
  EXPECT_NE(text.find("allow-pattern = 'a\"b'\n"), std::string::npos);
  EXPECT_NE(text.find("allow-pattern = \"x'\\\"\"\n"), std::string::npos);
}

TEST(ConfigText, RoundTrips) {
  const char* inputs[] = {
      "",
      "code-line-length = 100\ntarget-version = \"3.12\"\nimport-line-length = false\n"
      "[rules]\nalign-equals = false\nreflow-calls = { max-args = false }\n"
      "[rules.miscased-constants]\nallow-pattern = 'we\"ird\\\\'\n"
      "[rules.bare-imports]\nallow = [\"a\", \"b'c\", \"d\\\"e\", \"f\\ng\"]\n"
      "[imports]\nfirst-party = [\"x\", \"x\"]\n[cache]\nmax-entries = 0\n",
      "docstring-structured-policy = \"docstring-line-length\"\n"
      "[rules.stack-method-chains]\nmax-shift = 0\nmax-links = 9\n",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    Config first = read_config(input);
    std::string text = first.to_toml_string();
    Config second = read_config(text);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second.to_toml_string(), text);
  }
}

TEST(ConfigText, DefaultsSpelledOutGiveTheSameText) {
  std::string spelled = read_fixture("testdata/default_config.toml");
  EXPECT_EQ(read_config(spelled).to_toml_string(), read_config("").to_toml_string());
  EXPECT_EQ(read_config("[rules]\nalign-equals = false\nreflow-calls = false\n").to_toml_string(),
            read_config("rules.reflow-calls.enabled = false\nrules.align-equals.enabled = false\n")
                .to_toml_string());
}

TEST(ConfigTable, Content) {
  auto table = Config{}.to_toml_table();
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table->size(), 8u);
  EXPECT_EQ(table->find("target-version"), nullptr);
  const TomlTable& rules = table->find("rules")->as_table();
  ASSERT_EQ(rules.size(), 42u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : rules) keys.push_back(k);
  EXPECT_EQ(keys.front(), "align-colons");
  EXPECT_EQ(keys[6], "alphabetize-siblings");
  EXPECT_EQ(keys.back(), "wrap-docstrings");
  EXPECT_EQ(keys[40], "unsorted-positionals");
  EXPECT_EQ(*Config{}.to_toml_table(), *table);
  EXPECT_EQ(*read_config("").to_toml_table(), *table);

  Config c;
  c.target_version = PythonVersion{3, 11};
  c.import_line_length = InlineBudget::none();
  c.code_line_length.reset();
  c.rules.align_equals.max_shift = MaxShift::no_shift();
  c.rules.align_comments.max_shift = MaxShift::unlimited();
  auto t = c.to_toml_table();
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(*t->find("target-version"), TomlValue::string("3.11"));
  EXPECT_EQ(*t->find("import-line-length"), TomlValue::boolean(false));
  EXPECT_EQ(t->find("code-line-length"), nullptr);
  const TomlTable& r = t->find("rules")->as_table();
  EXPECT_EQ(*r.find("align-equals")->as_table().find("max-shift"), TomlValue::integer(0));
  EXPECT_EQ(*r.find("align-comments")->as_table().find("max-shift"), TomlValue::boolean(false));
  EXPECT_EQ(*r.find("inlinable-bindings")->as_table().find("allow-pattern"), TomlValue::string("_*"));
}

TEST(ConfigTable, CountTooLarge) {
  Config c;
  c.rules.bare_imports.max_attributes = uint64_t{1} << 63;
  auto t = c.to_toml_table();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message, "u64 value was too large");
  c.rules.bare_imports.max_attributes = (uint64_t{1} << 63) - 1;
  EXPECT_TRUE(c.to_toml_table().ok());
  EXPECT_NE(c.to_toml_string().find("max-attributes = 9223372036854775807\n"), std::string::npos);
}

TEST(TomlDocument, ReplayForm) {
  auto table = parse_toml(
      "b = 1\na = [1, \"x\"]\n[rules.reflow-calls]\nenabled = false\n[rules.align-equals]\n"
      "max-shift = false\n[cache]\nenabled = false\n");
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(write_toml_document(*table),
            "a = [1, \"x\"]\nb = 1\n\n[cache]\nenabled = false\n\n[rules.align-equals]\n"
            "max-shift = false\n\n[rules.reflow-calls]\nenabled = false\n");
  EXPECT_EQ(write_toml_document(TomlTable{}), "");
}

}  // namespace
}  // namespace velin::config
