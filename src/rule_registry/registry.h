// The rule registry and rule ids: the single source of the rule vocabulary.
//
// A `RuleId` is a registry row. Rules always run in registry order (pipeline order).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace velin::rules {

enum class RuleId : uint8_t {
#define VELIN_RULE(cls, id, desc, keeps, preserves) k##cls,
#include "rule_registry/rules.def"
};

inline constexpr size_t kRuleCount = 0
#define VELIN_RULE(cls, id, desc, keeps, preserves) +1
#include "rule_registry/rules.def"
    ;
static_assert(kRuleCount == 42);

/// Rules at positions below this one rewrite; the rest only lint.
inline constexpr size_t kFirstLintOnlyPosition = 33;

struct RuleRow {
  std::string_view id;
  std::string_view description;
  bool keeps_bindings;
  bool preserves_tree;
  std::span<const RuleId> after;        // rules that must run before this one
  std::span<const RuleId> batch_peers;  // earlier rules whose pending edits it may join
};

/// The row at pipeline position `position` (0-based, below `kRuleCount`).
const RuleRow& rule_row(size_t position);
inline const RuleRow& rule_row(RuleId id) { return rule_row(static_cast<size_t>(id)); }

/// The 0-based pipeline position of `id`.
constexpr size_t rule_position(RuleId id) { return static_cast<size_t>(id); }
/// The rule at pipeline position `position`.
RuleId rule_at(size_t position);

/// The registered id text of `id` (static lifetime).
std::string_view rule_id_text(RuleId id);

/// All rule ids in pipeline order.
std::span<const RuleId> all_rule_ids();

/// The registered id equal to `text` byte for byte (no case folding, no trimming), if any.
/// Allocates nothing.
std::optional<RuleId> find_rule_id(std::string_view text);

/// The error of a text that is not a registered rule id; owns the text as received.
class ParseRuleIdError {
 public:
  explicit ParseRuleIdError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  /// "unknown rule id `{text}`".
  std::string display() const;
  /// `ParseRuleIdError("{text, debug-quoted}")`.
  std::string debug() const;
  bool operator==(const ParseRuleIdError&) const = default;

 private:
  std::string text_;
};

/// `find_rule_id`, failing with the rejected text.
Expected<RuleId, ParseRuleIdError> parse_rule_id(std::string_view text);

namespace detail {

/// One row of the run-after and batch-peer table (registry.cpp), keyed by its rule.
struct RuleLists {
  RuleId rule;
  std::initializer_list<RuleId> after;
  std::initializer_list<RuleId> batch_peers;
};

constexpr bool ascending_before(std::initializer_list<RuleId> ids, size_t position, bool strictly) {
  size_t previous = 0;
  bool first = true;
  for (RuleId id : ids) {
    size_t at = static_cast<size_t>(id);
    if (at >= position) return false;
    if (strictly && !first && at <= previous) return false;
    previous = at;
    first = false;
  }
  return true;
}

/// Whether `rows` has one row per rule in registry order, each list naming only earlier rules
/// and each batch-peer list in pipeline order; the table is checked with it at compile time.
constexpr bool lists_follow_the_registry(std::span<const RuleLists> rows) {
  if (rows.size() != kRuleCount) return false;
  for (size_t i = 0; i < kRuleCount; ++i) {
    if (static_cast<size_t>(rows[i].rule) != i) return false;
    if (!ascending_before(rows[i].after, i, false)) return false;
    if (!ascending_before(rows[i].batch_peers, i, true)) return false;
  }
  return true;
}

}  // namespace detail

/// Debug-quotes `text`: double quotes, with `\"`, `\\`, `\n`, `\r`, `\t`, `\0` and `\u{..}`
/// escapes for other control characters.
std::string debug_quote(std::string_view text);

}  // namespace velin::rules
