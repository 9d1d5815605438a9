#include "config/off.h"

#include <fmt/format.h>

#include "rules/registry/registry.h"
#include "support/check.h"

namespace velin::config {
namespace {

// Indents every line after the first by four blanks.
std::string indent_tail(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace

std::string Off::reason() const {
  if (facet) return fmt::format("with `{}` off on `{}`", *facet, rule);
  return fmt::format("with `{}` off", rule);
}

std::string Off::debug(bool alternate) const {
  if (!alternate) {
    std::string facet_text =
        facet ? fmt::format("Some({})", rules::debug_quote(*facet)) : std::string("None");
    return fmt::format("Off {{ facet: {}, rule: {} }}", facet_text, rule);
  }
  std::string facet_text = facet ? fmt::format("Some(\n        {},\n    )", rules::debug_quote(*facet))
                                 : std::string("None");
  return fmt::format("Off {{\n    facet: {},\n    rule: {},\n}}", facet_text, rule);
}

std::optional<Off> rule_off_reason(const RuleConfigs& running, std::string_view id) {
  std::optional<rules::RuleId> rule = rules::find_rule_id(id);
  if (!rule) VELIN_UNREACHABLE("rule id must be registered");
  std::string_view text = rules::rule_id_text(*rule);
  if (!running.enabled(*rule)) return Off{std::nullopt, text};
  if (*rule == rules::RuleId::kReflowCollections && !running.reflow_collections.explode)
    return Off{"explode", text};
  return std::nullopt;
}

std::vector<Off> off_records(const RuleConfigs& running) {
  std::vector<Off> out;
  for (rules::RuleId id : rules::all_rule_ids())
    if (std::optional<Off> off = rule_off_reason(running, rules::rule_id_text(id)))
      out.push_back(*off);
  return out;
}

std::optional<Off> bare_imports_off(const RuleConfigs& rules) {
  if (rules.reflow_imports.split_multi_module) return std::nullopt;
  return Off{"split-multi-module", rules::rule_id_text(rules::RuleId::kReflowImports)};
}

const Off* find_off(std::span<const Off> off, std::string_view rule) {
  for (const Off& o : off)
    if (o.rule == rule) return &o;
  return nullptr;
}

std::string off_list_debug(std::span<const Off> off, bool alternate) {
  if (off.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < off.size(); ++i) {
    if (alternate) {
      out += "\n    " + indent_tail(off[i].debug(true)) + ",";
    } else {
      if (i) out += ", ";
      out += off[i].debug();
    }
  }
  return out + (alternate ? "\n]" : "]");
}

std::string optional_off_debug(const std::optional<Off>& off, bool alternate) {
  if (!off) return "None";
  if (!alternate) return "Some(" + off->debug() + ")";
  return "Some(\n    " + indent_tail(off->debug(true)) + ",\n)";
}

}  // namespace velin::config
