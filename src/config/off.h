// Switched-off rules and facets: why `line-overflow` may find a line left unchanged.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/rule_tables.h"

namespace velin::config {

/// A rule, or one boolean switch (`facet`) of a rule's sub-table, that is off in a pipeline.
/// Both texts are static texts of the program.
struct Off {
  std::optional<std::string_view> facet;
  std::string_view rule;

  bool operator==(const Off&) const = default;

  /// "with `{rule}` off", or "with `{facet}` off on `{rule}`".
  std::string reason() const;
  /// `Off { facet: Some("explode"), rule: reflow-collections }`; the alternate form puts each
  /// field on its own line, indented by four blanks.
  std::string debug(bool alternate = false) const;
};

/// For the rule `id` of a pipeline's view of the rules (each `enabled` already saying whether
/// the rule runs): the rule off, or `reflow-collections` running with `explode` false, or
/// nothing. An unregistered id is a broken invariant.
std::optional<Off> rule_off_reason(const RuleConfigs& running, std::string_view id);

/// The `off` list of `LineOverflow`: the records of all 42 rules, in pipeline order.
std::vector<Off> off_records(const RuleConfigs& running);

/// `reflow-imports` / `split-multi-module` when that switch is false, whether or not the rule
/// runs.
std::optional<Off> bare_imports_off(const RuleConfigs& rules);

/// The first record of `off` whose rule is `rule`, if any.
const Off* find_off(std::span<const Off> off, std::string_view rule);

/// The debug form of an `off` list: "[a, b]"; alternate: one record per indented block.
std::string off_list_debug(std::span<const Off> off, bool alternate = false);
/// The debug form of an optional record: "None" or "Some(...)".
std::string optional_off_debug(const std::optional<Off>& off, bool alternate = false);

}  // namespace velin::config
