// The `rules` listing.
#include "cli/rules_listing.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rule_registry/registry.h"

namespace velin::cli {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RulesTable, OneAlignedLinePerRule) {
  std::string table = render_rules_table();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.back(), '\n');
  std::vector<std::string> lines = lines_of(table);
  ASSERT_EQ(lines.size(), rules::kRuleCount);
  EXPECT_EQ(lines[0], " 1  shed-backslash-continuations  remove a backslash line continuation");
  EXPECT_TRUE(lines[41].starts_with("42  line-overflow "));
  for (size_t i = 0; i < lines.size(); ++i) {
    const rules::RuleRow& row = rules::rule_row(i);
    SCOPED_TRACE(std::string(row.id));
    // Descriptions start in column 35 (1-based) and carry no trailing spaces.
    EXPECT_EQ(lines[i].substr(34), row.description);
    EXPECT_EQ(lines[i][33], ' ');
    EXPECT_NE(lines[i].back(), ' ');
  }
}

TEST(RulesJson, CompactArrayInRegistryOrder) {
  std::string json = render_rules_json();
  EXPECT_TRUE(json.starts_with(
      R"([{"after":[],"imperative":"remove a backslash line continuation","position":1,"preserves_tree":true,"slug":"shed-backslash-continuations"},)"));
  ASSERT_EQ(json.back(), '\n');
  EXPECT_EQ(json.find('\n'), json.size() - 1);
  nlohmann::json parsed = nlohmann::json::parse(json);
  ASSERT_EQ(parsed.size(), rules::kRuleCount);
  const rules::RuleRow& prune = rules::rule_row(rules::RuleId::kPruneInertImports);
  EXPECT_EQ(parsed[2]["after"], (nlohmann::json{"shed-backslash-continuations", "normalize-literals"}));
  EXPECT_EQ(parsed[2]["slug"], prune.id);
  EXPECT_EQ(parsed[2]["preserves_tree"], false);
  EXPECT_EQ(parsed[41]["position"], 42);
  // A quote is escaped, a backtick is written as it is.
  EXPECT_NE(json.find(R"("imperative":"rewrite a docstring's quotes to `\"\"\"` with the opener)"),
            std::string::npos);
}

}  // namespace
}  // namespace velin::cli
