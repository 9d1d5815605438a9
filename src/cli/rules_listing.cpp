#include "cli/rules_listing.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cli/handlers.h"
#include "rule_registry/registry.h"

namespace velin::cli {

std::string render_rules_table() {
  size_t id_width = 0;
  for (rules::RuleId id : rules::all_rule_ids())
    id_width = std::max(id_width, rules::rule_id_text(id).size());
  size_t position_width = std::to_string(rules::kRuleCount).size();
  std::string out;
  for (size_t i = 0; i < rules::kRuleCount; ++i) {
    const rules::RuleRow& row = rules::rule_row(i);
    std::string position = std::to_string(i + 1);
    out.append(position_width - position.size(), ' ');
    out += position;
    out += "  ";
    out += row.id;
    out.append(id_width - row.id.size(), ' ');
    out += "  ";
    out += row.description;
    out += '\n';
  }
  return out;
}

std::string render_rules_json() {
  nlohmann::json listing = nlohmann::json::array();
  for (size_t i = 0; i < rules::kRuleCount; ++i) {
    const rules::RuleRow& row = rules::rule_row(i);
    nlohmann::json after = nlohmann::json::array();
    for (rules::RuleId id : row.after) after.push_back(std::string(rules::rule_id_text(id)));
    // nlohmann::json keeps object keys sorted, which is the listing's key order.
    listing.push_back({{"after", std::move(after)},
                       {"imperative", std::string(row.description)},
                       {"position", i + 1},
                       {"preserves_tree", row.preserves_tree},
                       {"slug", std::string(row.id)}});
  }
  return listing.dump() + "\n";
}

CommandOutcome run_rules(RulesFormat format, ColorWriter& out) {
  std::string text = format == RulesFormat::kJson ? render_rules_json() : render_rules_table();
  VELIN_TRY(out.write(text));
  VELIN_TRY(out.flush());
  return ExitStatus::kClean;
}

}  // namespace velin::cli
