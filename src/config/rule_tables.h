// The rule sub-tables of `[tool.velin.rules]` and `RuleConfigs`, one field per rule.
//
// Every sub-table type declares its fields in ascending byte order of their keys and lists them
// once in `visit(self, v)`, which calls `v(key, field)` per field in that order; the readers, the
// writers and the schema all walk that one list. Every type has `enabled`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/value_types.h"
#include "rule_registry/registry.h"

namespace velin::config {

using NameList = std::vector<std::string>;

struct ToggleOnly {
  bool enabled = true;
  bool operator==(const ToggleOnly&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) { v("enabled", s.enabled); }
};

struct AlignmentConfig {
  bool enabled = true;
  MaxShift max_shift = MaxShift::capped(16);
  bool operator==(const AlignmentConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("max-shift", s.max_shift);
  }
};

struct AlignColonsConfig {
  bool align_docstring_entries = true;
  bool enabled = true;
  MaxShift max_shift = MaxShift::capped(16);
  bool operator==(const AlignColonsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("align-docstring-entries", s.align_docstring_entries);
    v("enabled", s.enabled);
    v("max-shift", s.max_shift);
  }
};

struct AlphabetizeSiblingsConfig {
  bool enabled = true;
  bool group_methods = true;
  bool sort_definitions = true;
  bool sort_dict_keys = true;
  bool sort_docstring_entries = true;
  bool sort_dunder_lists = true;
  bool operator==(const AlphabetizeSiblingsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("group-methods", s.group_methods);
    v("sort-definitions", s.sort_definitions);
    v("sort-dict-keys", s.sort_dict_keys);
    v("sort-docstring-entries", s.sort_docstring_entries);
    v("sort-dunder-lists", s.sort_dunder_lists);
  }
};

struct BandConstantsConfig {
  bool enabled = true;
  bool group_subcategories = true;
  InlineBudget max_tiers = InlineBudget::of(2);
  bool operator==(const BandConstantsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("group-subcategories", s.group_subcategories);
    v("max-tiers", s.max_tiers);
  }
};

struct BareImportsConfig {
  NameList allow;
  bool enabled = true;
  bool exempt_aliased = true;
  uint64_t max_attributes = 4;
  bool operator==(const BareImportsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("allow", s.allow);
    v("enabled", s.enabled);
    v("exempt-aliased", s.exempt_aliased);
    v("max-attributes", s.max_attributes);
  }
};

struct InlinableBindingsConfig {
  AllowPattern allow_pattern = AllowPattern::underscore_default();
  bool enabled = true;
  bool operator==(const InlinableBindingsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("allow-pattern", s.allow_pattern);
    v("enabled", s.enabled);
  }
};

struct LineOverflowConfig {
  bool enabled = true;
  bool suggest_string_splits = true;
  bool operator==(const LineOverflowConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("suggest-string-splits", s.suggest_string_splits);
  }
};

struct MiscasedConstantsConfig {
  AllowPattern allow_pattern = AllowPattern::empty_default();
  bool enabled = true;
  bool operator==(const MiscasedConstantsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("allow-pattern", s.allow_pattern);
    v("enabled", s.enabled);
  }
};

struct ModernizeAnnotationsConfig {
  bool enabled = true;
  bool rewrite_generics = true;
  bool rewrite_unions = true;
  bool operator==(const ModernizeAnnotationsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("rewrite-generics", s.rewrite_generics);
    v("rewrite-unions", s.rewrite_unions);
  }
};

struct NormalizeComparisonsConfig {
  bool enabled = true;
  bool rewrite_identity = true;
  bool rewrite_negation = true;
  bool rewrite_operand_order = true;
  bool operator==(const NormalizeComparisonsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("rewrite-identity", s.rewrite_identity);
    v("rewrite-negation", s.rewrite_negation);
    v("rewrite-operand-order", s.rewrite_operand_order);
  }
};

struct NormalizeLiteralsConfig {
  bool enabled = true;
  bool unify_numerics = true;
  bool unify_prefixes = true;
  bool unify_quotes = true;
  bool operator==(const NormalizeLiteralsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("unify-numerics", s.unify_numerics);
    v("unify-prefixes", s.unify_prefixes);
    v("unify-quotes", s.unify_quotes);
  }
};

struct PreferFstringConfig {
  bool enabled = true;
  bool rewrite_percent = true;
  bool rewrite_str_format = true;
  bool operator==(const PreferFstringConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("rewrite-percent", s.rewrite_percent);
    v("rewrite-str-format", s.rewrite_str_format);
  }
};

struct PruneInertImportsConfig {
  bool drop_duplicates = true;
  bool drop_unreferenced = true;
  bool enabled = true;
  bool operator==(const PruneInertImportsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("drop-duplicates", s.drop_duplicates);
    v("drop-unreferenced", s.drop_unreferenced);
    v("enabled", s.enabled);
  }
};

struct ReassignedConstantsConfig {
  NameList allow;
  bool enabled = true;
  bool operator==(const ReassignedConstantsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("allow", s.allow);
    v("enabled", s.enabled);
  }
};

struct ReflowCallsConfig {
  bool enabled = true;
  InlineBudget max_args = InlineBudget::of(3);
  bool operator==(const ReflowCallsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("max-args", s.max_args);
  }
};

struct ReflowCollectionsConfig {
  bool enabled = true;
  bool explode = true;
  bool keep_multiline_literals = true;
  InlineBudget max_atomics = InlineBudget::of(8);
  InlineBudget max_dict_entries = InlineBudget::of(3);
  bool wrap_dict_entries = true;
  bool operator==(const ReflowCollectionsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("explode", s.explode);
    v("keep-multiline-literals", s.keep_multiline_literals);
    v("max-atomics", s.max_atomics);
    v("max-dict-entries", s.max_dict_entries);
    v("wrap-dict-entries", s.wrap_dict_entries);
  }
};

struct ReflowImportsConfig {
  bool enabled = true;
  bool merge_members = true;
  bool split_multi_module = true;
  bool operator==(const ReflowImportsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("merge-members", s.merge_members);
    v("split-multi-module", s.split_multi_module);
  }
};

struct ReflowSignaturesConfig {
  bool enabled = true;
  InlineBudget max_params = InlineBudget::of(4);
  bool operator==(const ReflowSignaturesConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("max-params", s.max_params);
  }
};

struct StackMethodChainsConfig {
  bool enabled = true;
  InlineBudget max_links = InlineBudget::of(2);
  MaxShift max_shift = MaxShift::capped(16);
  bool operator==(const StackMethodChainsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("max-links", s.max_links);
    v("max-shift", s.max_shift);
  }
};

/// The settings of all 42 rules, one field per rule in pipeline order. Default-constructed, it
/// is `RuleConfigs::default`: every rule enabled, every setting at its default.
struct RuleConfigs {
#define VELIN_RULE_TABLE(cls, field, type) type field;
#include "config/rule_tables.def"

  bool operator==(const RuleConfigs&) const = default;

  /// Calls `f(rule_id, sub_table)` for every rule, in pipeline order.
  template <class Self, class F> static void visit(Self& s, F&& f) {
#define VELIN_RULE_TABLE(cls, field, type) f(rules::RuleId::k##cls, s.field);
#include "config/rule_tables.def"
  }
  /// Calls `f(sub_table)` for the rule `id`.
  template <class Self, class F> static void visit_one(Self& s, rules::RuleId id, F&& f) {
    switch (id) {
#define VELIN_RULE_TABLE(cls, field, type) \
  case rules::RuleId::k##cls:              \
    f(s.field);                            \
    return;
#include "config/rule_tables.def"
    }
  }

  /// The `enabled` switch of rule `id`.
  bool enabled(rules::RuleId id) const;
  void set_enabled(rules::RuleId id, bool on);
};

namespace detail {
inline constexpr rules::RuleId kRuleTableOrder[] = {
#define VELIN_RULE_TABLE(cls, field, type) rules::RuleId::k##cls,
#include "config/rule_tables.def"
};
constexpr bool rule_tables_in_pipeline_order() {
  if (std::size(kRuleTableOrder) != rules::kRuleCount) return false;
  for (size_t i = 0; i < rules::kRuleCount; ++i)
    if (static_cast<size_t>(kRuleTableOrder[i]) != i) return false;
  return true;
}
static_assert(rule_tables_in_pipeline_order(), "rule_tables.def follows the registry order");
}  // namespace detail

}  // namespace velin::config
