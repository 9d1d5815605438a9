#include <gtest/gtest.h>

#include <functional>

#include "config/config.h"
#include "config/read.h"
#include "config/read_test_support.h"

namespace velin::config {
namespace {

using testing::Outcome;
using testing::read;

using Edit = std::function<void(Config&)>;

struct ReadCase {
  const char* name;
  std::string toml;
  Edit edit;  // applied to the defaults to give the expected Config
  std::vector<std::string> warnings = {};
};

void run_read_cases(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = read(c.toml);
    ASSERT_TRUE(out.config.has_value()) << out.error->display();
    Config expected;
    if (c.edit) c.edit(expected);
    EXPECT_EQ(*out.config, expected);
    EXPECT_EQ(out.warnings, c.warnings);
  }
}

struct FailCase {
  const char* name;
  std::string toml;
  std::string message;
  std::vector<std::string> keys;
  std::vector<std::string> warnings = {};
};

void run_fail_cases(const std::vector<FailCase>& cases) {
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

TEST(ReadConfig, TopLevelValues) {
  run_read_cases({
      {"empty table", "", nullptr},
      {"line lengths", "code-line-length = 100\ndocstring-line-length = 1\n",
       [](Config& c) {
         c.code_line_length = 100;
         c.docstring_line_length = 1;
       }},
      {"import-line-length false", "import-line-length = false\n",
       [](Config& c) { c.import_line_length = InlineBudget::none(); }},
      {"import-line-length 7", "import-line-length = 7\n",
       [](Config& c) { c.import_line_length = InlineBudget::of(7); }},
      {"policy by name", "docstring-structured-policy = \"docstring-line-length\"\n",
       [](Config& c) {
         c.docstring_structured_policy = DocstringStructuredPolicy::kDocstringLineLength;
       }},
      {"policy as single-entry table",
       "[docstring-structured-policy]\ndocstring-line-length = {}\n",
       [](Config& c) {
         c.docstring_structured_policy = DocstringStructuredPolicy::kDocstringLineLength;
       }},
      {"policy as single-entry table of empty array",
       "docstring-structured-policy = { code-line-length = [] }\n", nullptr},
      {"target version", "target-version = \"3.10\"\n",
       [](Config& c) { c.target_version = PythonVersion{3, 10}; }},
      {"report-unstable-output", "report-unstable-output = false\n",
       [](Config& c) { c.report_unstable_output = false; }},
      {"cache table", "[cache]\nenabled = false\nmax-entries = 0\nmax-size-mib = 4294967295\n",
       [](Config& c) { c.cache = {.enabled = false, .max_entries = 0, .max_size_mib = 4294967295u}; }},
      {"cache positional", "cache = [false]\n", [](Config& c) { c.cache.enabled = false; }},
      {"cache positional full", "cache = [true, 1, 2]\n",
       [](Config& c) { c.cache = {.enabled = true, .max_entries = 1, .max_size_mib = 2}; }},
      {"first-party keeps repeats", "imports = { first-party = [\"a\", \"b\", \"a\"] }\n",
       [](Config& c) { c.imports.first_party = {"a", "b", "a"}; }},
      {"imports positional", "imports = [[\"x\"]]\n",
       [](Config& c) { c.imports.first_party = {"x"}; }},
      {"first-party date-time element as text", "imports.first-party = [1979-05-27]\n",
       [](Config& c) { c.imports.first_party = {"1979-05-27"}; }},
      {"unknown keys warned in key order", "zeta = 1\nalpha = { x = 1 }\ncode_line_length = 3\n",
       nullptr, {"alpha", "code_line_length", "zeta"}},
      {"unknown cache key", "[cache]\nttl = 3\n", nullptr, {"cache.ttl"}},
      {"overrides left in the table is unknown", "[[overrides]]\npaths = []\n", nullptr,
       {"overrides"}},
  });
}

TEST(ReadConfig, TopLevelRefusals) {
  run_fail_cases({
      {"code-line-length false", "code-line-length = false\n",
       "invalid type: boolean `false`, expected a nonzero usize", {"code-line-length"}},
      {"docstring-line-length false", "docstring-line-length = false\n",
       "invalid type: boolean `false`, expected a nonzero usize", {"docstring-line-length"}},
      {"code-line-length 0", "code-line-length = 0\n",
       "invalid value: integer `0`, expected a nonzero usize", {"code-line-length"}},
      {"code-line-length negative", "code-line-length = -5\n",
       "invalid value: integer `-5`, expected a nonzero usize", {"code-line-length"}},
      {"code-line-length string", "code-line-length = \"88\"\n",
       "invalid type: string \"88\", expected a nonzero usize", {"code-line-length"}},
      {"code-line-length float", "code-line-length = 88.0\n",
       "invalid type: floating point `88.0`, expected a nonzero usize", {"code-line-length"}},
      {"code-line-length table", "code-line-length = {}\n",
       "invalid type: map, expected a nonzero usize", {"code-line-length"}},
      {"code-line-length array", "code-line-length = []\n",
       "invalid type: sequence, expected a nonzero usize", {"code-line-length"}},
      {"import-line-length true", "import-line-length = true\n",
       "expected a positive integer or `false`, not `true`", {"import-line-length"}},
      {"import-line-length 0", "import-line-length = 0\n",
       "data did not match any variant of untagged enum Value", {"import-line-length"}},
      {"import-line-length float", "import-line-length = 1.5\n",
       "data did not match any variant of untagged enum Value", {"import-line-length"}},
      {"report-unstable-output string", "report-unstable-output = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean", {"report-unstable-output"}},
      {"target-version float", "target-version = 3.10\n",
       "invalid type: floating point `3.1`, expected a string", {"target-version"}},
      {"target-version without dot", "target-version = \"3\"\n",
       "Invalid python version `3`: expected `major.minor`", {"target-version"}},
      {"target-version 3.12.1", "target-version = \"3.12.1\"\n",
       "Invalid minor version `12.1`: invalid digit found in string", {"target-version"}},
      {"target-version 3.256", "target-version = \"3.256\"\n",
       "Invalid minor version `256`: number too large to fit in target type", {"target-version"}},
      {"target-version 3.", "target-version = \"3.\"\n",
       "Invalid minor version ``: cannot parse integer from empty string", {"target-version"}},
      {"target-version date-time", "target-version = 1979-05-27\n",
       "Invalid python version `1979-05-27`: expected `major.minor`", {"target-version"}},
      {"policy unknown variant", "docstring-structured-policy = \"Code-Line-Length\"\n",
       "unknown variant `Code-Line-Length`, expected `code-line-length` or "
       "`docstring-line-length`",
       {"docstring-structured-policy"}},
      {"policy integer", "docstring-structured-policy = 3\n",
       "invalid type: unit variant, expected string only", {"docstring-structured-policy"}},
      {"policy date-time", "docstring-structured-policy = 1979-05-27\n",
       "invalid type: unit variant, expected string only", {"docstring-structured-policy"}},
      {"policy empty table", "docstring-structured-policy = {}\n",
       "wanted exactly 1 element, found 0 elements", {"docstring-structured-policy"}},
      {"policy two entries",
       "docstring-structured-policy = { code-line-length = {}, docstring-line-length = {} }\n",
       "wanted exactly 1 element, more than 1 element", {"docstring-structured-policy"}},
      {"policy table unknown variant", "docstring-structured-policy = { x = {} }\n",
       "unknown variant `x`, expected `code-line-length` or `docstring-line-length`",
       {"docstring-structured-policy"}},
      {"policy non-empty table", "docstring-structured-policy = { code-line-length = { a = 1 } }\n",
       "expected empty table", {"docstring-structured-policy"}},
      {"policy non-empty array", "docstring-structured-policy = { code-line-length = [1] }\n",
       "expected empty array", {"docstring-structured-policy"}},
      {"policy scalar value", "docstring-structured-policy = { code-line-length = 1 }\n",
       "expected table, found integer", {"docstring-structured-policy"}},
      {"policy date-time value", "docstring-structured-policy = { code-line-length = 1979-05-27 }\n",
       "expected table, found datetime", {"docstring-structured-policy"}},
      {"cache false", "cache = false\n",
       "invalid type: boolean `false`, expected struct CacheConfig", {"cache"}},
      {"imports string", "imports = \"x\"\n",
       "invalid type: string \"x\", expected struct ImportsConfig", {"imports"}},
      {"cache array of four", "cache = [true, 1, 2, 3]\n",
       "invalid length 4, expected fewer elements in array", {"cache"}},
      {"imports array of two", "imports = [[], []]\n",
       "invalid length 2, expected fewer elements in array", {"imports"}},
      {"cache positional element refused", "cache = [1]\n",
       "invalid type: integer `1`, expected a boolean", {"cache"}},
      {"max-entries negative", "cache.max-entries = -1\n",
       "invalid value: integer `-1`, expected u32", {"cache", "max-entries"}},
      {"max-size-mib too large", "cache.max-size-mib = 4294967296\n",
       "invalid value: integer `4294967296`, expected u32", {"cache", "max-size-mib"}},
      {"max-entries bool", "cache.max-entries = true\n",
       "invalid type: boolean `true`, expected u32", {"cache", "max-entries"}},
      {"first-party string", "imports.first-party = \"velin\"\n",
       "invalid type: string \"velin\", expected a sequence", {"imports", "first-party"}},
      {"first-party element", "imports.first-party = [\"a\", 2]\n",
       "invalid type: integer `2`, expected a string", {"imports", "first-party"}},
      {"rules boolean", "rules = true\n",
       "invalid type: boolean `true`, expected struct RuleConfigs", {"rules"}},
      {"rules date-time", "rules = 07:32:00\n",
       "invalid type: string \"07:32:00\", expected struct RuleConfigs", {"rules"}},
      {"unknown key before the failure is reported", "aa = 1\nzz = 2\ncode-line-length = 0\n",
       "invalid value: integer `0`, expected a nonzero usize", {"code-line-length"}, {"aa"}},
      {"string escapes in messages", "report-unstable-output = \"a\\\"b\\\\c\\n\\u0001\"\n",
       "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\", expected a boolean",
       {"report-unstable-output"}},
  });
}

TEST(ReadConfig, FloatForms) {
  struct Case {
    const char* toml;
    const char* form;
  };
  const Case cases[] = {
      {"1.5", "1.5"},     {"3.10", "3.1"},   {"1e3", "1000.0"},  {"-0.0", "-0.0"},
      {"1e-7", "0.0000001"}, {"inf", "inf"}, {"-inf", "-inf"},   {"nan", "NaN"},
      {"1e22", "10000000000000000000000.0"}, {"0.1", "0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    Outcome out = read(std::string("report-unstable-output = ") + c.toml + "\n");
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message,
              std::string("invalid type: floating point `") + c.form + "`, expected a boolean");
  }
}

}  // namespace
}  // namespace velin::config
