// Suppression directives: what one comment says.
//
//   # velin: off / on             an off region, closed by the next own-line on
//   # velin: skip[a, b]           protect this statement or line from rewrites (of listed rules)
//   # velin: ignore[line-overflow] drop lint findings that start on this line
//   # fmt: off / on / skip, # yapf: disable / enable   the compatibility forms
//
// Directives fail soft: a malformed directive is no directive and an unknown rule id in a
// list is dropped without a message.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rule_registry/registry.h"

namespace velin::suppression {

using rules::RuleId;

/// A set of registered rule ids; may be empty.
class RuleIdSet {
 public:
  void insert(RuleId id) { bits_.set(rules::rule_position(id)); }
  bool contains(RuleId id) const { return bits_.test(rules::rule_position(id)); }
  bool empty() const { return bits_.none(); }
  size_t size() const { return bits_.count(); }
  void merge(const RuleIdSet& other) { bits_ |= other.bits_; }
  bool operator==(const RuleIdSet&) const = default;

 private:
  std::bitset<rules::kRuleCount> bits_;
};

/// What a skip or ignore directive applies to: every rule, or the rules of a set.
struct RuleScope {
  bool all_rules = false;
  RuleIdSet rules;  // meaningful only when !all_rules

  static RuleScope all() { return RuleScope{.all_rules = true, .rules = {}}; }
  static RuleScope only(RuleIdSet set) { return RuleScope{.all_rules = false, .rules = set}; }

  bool covers(RuleId id) const { return all_rules || rules.contains(id); }
  /// Union: two sets join; all rules absorbs anything.
  void merge(const RuleScope& other);
  bool operator==(const RuleScope&) const = default;
};

enum class OnOff : uint8_t {
  kOff = 0,
  kOn = 1,
};

/// The directives of one comment.
struct SuppressionDirectives {
  std::optional<RuleScope> ignore;
  std::optional<RuleScope> skip;
  std::optional<OnOff> on_off;

  bool operator==(const SuppressionDirectives&) const = default;
};

/// The directives in `comment`, the text of one comment token (from its '#' to the end of its
/// line, without the break).
SuppressionDirectives parse_suppression_comment(std::string_view comment);

/// False when `comment` holds none of "velin:", "fmt:" and "yapf:", one of which every directive
/// starts with: `parse_suppression_comment` then finds none, and most comments are told apart by
/// a look at their colons alone.
bool names_a_directive(std::string_view comment);

/// For a command after "velin:" and `keyword` ("skip" or "ignore"): none when the command is
/// not that directive; all rules for the bare keyword; the listed registered ids for
/// "keyword[id, ...]" (possibly none).
std::optional<RuleScope> parse_rule_list_directive(std::string_view command, std::string_view keyword);

}  // namespace velin::suppression
