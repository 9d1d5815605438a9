// Value parsers, suggestions and UTF-8 handling.
#include "cli/values.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parser.h"
#include "rule_registry/registry.h"

namespace velin::cli {
namespace {

std::vector<std::string> names(const ValueParser& parser) {
  std::vector<std::string> out;
  for (const PossibleValue& v : parser.possible_values) out.push_back(v.name);
  return out;
}

TEST(ValueParsers, PossibleValuesInEnumerationOrder) {
  struct Case {
    const char* name;
    ValueParser parser;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"color", parse_color_mode(), {"auto", "always", "never"}},
      {"shell", parse_completion_shell(), {"bash", "elvish", "fish", "powershell", "zsh"}},
      {"output", parse_output_format(), {"github", "json", "sarif", "text"}},
      {"rules", parse_rules_format(), {"json", "table"}},
      {"transport", parse_transport(), {"stdio"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(c.parser), c.expected);
    // Each name parses to its own position.
    for (size_t i = 0; i < c.expected.size(); ++i) {
      auto parsed = c.parser.parse(c.expected[i]);
      ASSERT_TRUE(parsed.ok());
      EXPECT_EQ(parsed->number, i);
      EXPECT_EQ(parsed->type, c.parser.type);
    }
  }
  EXPECT_EQ(parse_transport().possible_values[0].help, "Communicate over stdin and stdout");
  EXPECT_EQ(static_cast<int>(OutputFormat::kText), 3);
}

TEST(ValueParsers, RejectsValuesOutsideTheSet) {
  struct Case {
    const char* name;
    ValueParser parser;
    std::string raw;
    ValueError::Kind kind;
    std::string reported;
  };
  const Case cases[] = {
      {"case differs", parse_color_mode(), "Never", ValueError::Kind::kInvalidValue, "Never"},
      {"near miss", parse_output_format(), "txt", ValueError::Kind::kInvalidValue, "txt"},
      {"empty", parse_rules_format(), "", ValueError::Kind::kInvalidValue, ""},
      {"other transport", parse_transport(), "tcp", ValueError::Kind::kInvalidValue, "tcp"},
      {"padded", parse_completion_shell(), " bash", ValueError::Kind::kInvalidValue, " bash"},
      {"not utf-8 (enum)", parse_color_mode(), "au\xFFto", ValueError::Kind::kInvalidValue,
       "au\xEF\xBF\xBDto"},
      {"not utf-8 (rule)", parse_rule_slug(), "align\xC3", ValueError::Kind::kInvalidUtf8,
       "align\xEF\xBF\xBD"},
      {"rule case differs", parse_rule_slug(), "Align-Equals", ValueError::Kind::kInvalidValue,
       "Align-Equals"},
      {"rule empty", parse_rule_slug(), "", ValueError::Kind::kInvalidValue, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = c.parser.parse(c.raw);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind, c.kind);
    EXPECT_EQ(parsed.error().value, c.reported);
  }
}

TEST(ValueParsers, RuleSlugAcceptsExactlyTheRegisteredIds) {
  ValueParser parser = parse_rule_slug();
  ASSERT_EQ(parser.possible_values.size(), rules::kRuleCount);
  for (size_t i = 0; i < rules::kRuleCount; ++i) {
    rules::RuleId id = rules::rule_at(i);
    SCOPED_TRACE(std::string(rules::rule_id_text(id)));
    EXPECT_EQ(parser.possible_values[i].name, rules::rule_id_text(id));
    EXPECT_TRUE(parser.possible_values[i].help.empty());
    auto parsed = parser.parse(rules::rule_id_text(id));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(static_cast<rules::RuleId>(parsed->number), id);
  }
}

TEST(ValueParsers, PathsKeepTheirBytes) {
  for (std::string raw : {std::string("-"), std::string("a b/c.py"), std::string("\xFF.py"), std::string()}) {
    auto parsed = parse_path().parse(raw);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->text, raw);
  }
}

TEST(Suggestions, JaroSimilarity) {
  struct Case {
    const char* a;
    const char* b;
    double expected;
  };
  const Case cases[] = {
      {"", "", 1.0},         {"a", "", 0.0},          {"a", "a", 1.0},
      {"abc", "xyz", 0.0},   {"txt", "text", 0.9167}, {"MARTHA", "MARHTA", 0.9444},
      {"DIXON", "DICKSONX", 0.7667},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_NEAR(jaro_similarity(c.a, c.b), c.expected, 1e-4);
  }
}

TEST(Suggestions, ClosestMatchAboveThreshold) {
  std::vector<std::string> commands = {"cache", "check", "completions", "format", "rules", "schema", "server", "help"};
  EXPECT_EQ(closest_match("chek", commands), "check");
  EXPECT_EQ(closest_match("fromat", commands), "format");
  EXPECT_EQ(closest_match("servr", commands), "server");
  EXPECT_EQ(closest_match("zzz", commands), std::nullopt);
  EXPECT_EQ(closest_match("", commands), std::nullopt);
}

TEST(Utf8, ValidationAndLossyConversion) {
  struct Case {
    const char* name;
    std::string raw;
    bool valid;
    std::string lossy;
  };
  const Case cases[] = {
      {"ascii", "abc", true, "abc"},
      {"two-byte", "\xC3\xA9", true, "\xC3\xA9"},
      {"four-byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", false, "a\xEF\xBF\xBDz"},
      {"truncated", "\xE2\x82", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.raw), c.valid);
    EXPECT_EQ(lossy_utf8(c.raw), c.lossy);
  }
}

}  // namespace
}  // namespace velin::cli
