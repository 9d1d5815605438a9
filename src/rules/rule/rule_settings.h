// The settings record of every rule, named after its id in CamelCase.
//
// A record is derived once from the configuration with the rule selection applied and never
// changes afterwards; `RuleSettings<Id>` names the record of a registry row. Twelve rules have no
// settings: their records are empty and print their name alone. Shared pieces live in
// pipeline/settings.h.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/python_version.h"
#include "config/value_types.h"
#include "pipeline/settings.h"

namespace velin::pipeline {

// Records without fields.
#define VELIN_EMPTY_SETTINGS(Name)                           \
  struct Name {                                              \
    bool operator==(const Name&) const = default;            \
  };
VELIN_EMPTY_SETTINGS(StripNoneReturn)
VELIN_EMPTY_SETTINGS(StripTrailingCommas)
VELIN_EMPTY_SETTINGS(ShedRedundantBase)
VELIN_EMPTY_SETTINGS(SimplifyComprehensions)
VELIN_EMPTY_SETTINGS(FrameDocstrings)
VELIN_EMPTY_SETTINGS(ExpandDocstrings)
VELIN_EMPTY_SETTINGS(ShedSuperArgs)
VELIN_EMPTY_SETTINGS(NormalizeCommentSpacing)
VELIN_EMPTY_SETTINGS(StepNarration)
VELIN_EMPTY_SETTINGS(UnsortedPositionals)
VELIN_EMPTY_SETTINGS(SignatureAnnotations)
VELIN_EMPTY_SETTINGS(RestatedTypes)
#undef VELIN_EMPTY_SETTINGS

struct ShedBackslashContinuations {
  Count code_line_length = 0;
  bool operator==(const ShedBackslashContinuations&) const = default;
};

struct NormalizeLiterals {
  bool unify_numerics = false;
  bool unify_prefixes = false;
  bool unify_quotes = false;
  bool operator==(const NormalizeLiterals&) const = default;
};

struct NormalizeComparisons {
  bool identity = false;
  bool negation = false;
  bool operand_order = false;
  bool operator==(const NormalizeComparisons&) const = default;
};

struct ReflowParentheses {
  Count code_line_length = 0;
  bool reflows_calls = false;  // reflow-calls is selected
  Reservations reservations;
  Stranding stranding;
  bool operator==(const ReflowParentheses&) const = default;
};

/// Also nested, whether or not reflow-calls is selected, in `StackMethodChains` and
/// `ReflowCollections`.
struct ReflowCalls {
  PreferFstring fstrings;
  OneRowSettings one_row;
  Reorders reorders;
  Reservations reservations;
  Terms signatures;
  Stranding stranding;
  bool operator==(const ReflowCalls&) const = default;
};

struct StackMethodChains {
  Count code_line_length = 0;
  PreferFstring fstrings;
  std::optional<Count> max_links;
  config::MaxShift max_shift;
  ReflowCalls reflow_calls;
  RejoinSettings rejoin;
  Reservations reservations;
  bool operator==(const StackMethodChains&) const = default;
};

/// Also nested in `LineOverflow`.
struct ReflowSignatures {
  PreferFstring fstrings;
  Reorders reorders;
  Reservations reservations;
  Stranding stranding;
  Terms terms;
  bool operator==(const ReflowSignatures&) const = default;
};

struct ReflowCollections {
  Count code_line_length = 0;
  std::optional<AlignSettings> colons;
  PreferFstring fstrings;
  Count max_atomics = 0;  // the largest value when `max-atomics` is false
  OneRowSettings one_row;
  ReflowCalls reflow_calls;
  Reorders reorders;
  Reservations reservations;
  Stranding stranding;
  bool wrap_dict_entries = false;
  bool operator==(const ReflowCollections&) const = default;
};

struct StackAdjacentStrings {
  Count code_line_length = 0;
  Reservations reservations;
  bool operator==(const StackAdjacentStrings&) const = default;
};

/// Also nested in `LineOverflow`.
struct WrapDocstrings {
  Count description_width = 0;
  Count section_width = 0;
  Stranding stranding;
  bool operator==(const WrapDocstrings&) const = default;
};

struct InlinableBindings {
  config::AllowPattern allow_pattern = config::AllowPattern::underscore_default();
  Count code_line_length = 0;
  bool operator==(const InlinableBindings&) const = default;
};

struct MiscasedConstants {
  config::AllowPattern allow_pattern = config::AllowPattern::empty_default();
  bool operator==(const MiscasedConstants&) const = default;
};

struct ReassignedConstants {
  std::set<std::string> allow;
  bool operator==(const ReassignedConstants&) const = default;
};

struct LineOverflow {
  std::optional<Off> bare_imports_off;
  Count code_line_length = 0;
  Count import_line_length = 0;
  std::vector<Off> off;
  ReflowSignatures signatures;
  StackMethodChains stack_method_chains;
  bool suggest_string_splits = false;
  WrapDocstrings wrap_docstrings;
  bool operator==(const LineOverflow&) const = default;
};

struct SpaceStatements {
  std::vector<std::string> first_party;
  bool group_imports = false;
  bool operator==(const SpaceStatements&) const = default;
};

/// Also the `reflow` of `Folds`.
struct ReflowImports {
  std::optional<AlignSettings> align_settings;
  std::optional<BandConstants> bands;
  bool divides = false;  // group-imports and space-statements are selected
  std::vector<std::string> first_party;
  bool group_imports = false;
  Count import_line_length = 0;
  bool merge_members = false;
  bool sorts = false;  // alphabetize-siblings is selected
  bool split_multi_module = false;
  Stranding stranding;
  bool operator==(const ReflowImports&) const = default;
};

/// How the later import rules will rewrite imports, for the rules that drop or re-render imports
/// before them.
struct Folds {
  std::optional<BandConstants> bands;
  std::optional<ReflowImports> reflow;
  bool operator==(const Folds&) const = default;
};

struct PruneInertImports {
  bool duplicates = false;
  Folds folds;
  bool sorts_definitions = false;
  std::optional<config::PythonVersion> target_version;
  bool unreferenced = false;
  bool operator==(const PruneInertImports&) const = default;
};

struct ModernizeAnnotations {
  Folds folds;
  bool generics = false;
  bool unions = false;
  bool operator==(const ModernizeAnnotations&) const = default;
};

struct GroupImports {
  std::vector<std::string> first_party;
  bool operator==(const GroupImports&) const = default;
};

struct BareImports {
  std::set<std::string> allow;
  bool exempt_aliased = false;
  Count max_attributes = 0;
  bool operator==(const BareImports&) const = default;
};

struct AlignMatchCase {
  Count code_line_length = 0;
  Reservations reservations;
  AlignSettings settings;
  Settling settling;
  Stranding stranding;
  bool operator==(const AlignMatchCase&) const = default;
};

struct AlignColons {
  AlignSettings docstring_settings;
  Reservations reservations;
  AlignSettings settings;
  Stranding stranding;
  AlignSettings type_settings;
  bool operator==(const AlignColons&) const = default;
};

/// The shape shared by align-equals, align-comparisons, align-comments and align-imports.
#define VELIN_ALIGN_SETTINGS(Name)                \
  struct Name {                                   \
    AlignSettings settings;                       \
    Stranding stranding;                          \
    bool operator==(const Name&) const = default; \
  };
VELIN_ALIGN_SETTINGS(AlignEquals)
VELIN_ALIGN_SETTINGS(AlignComparisons)
VELIN_ALIGN_SETTINGS(AlignComments)
VELIN_ALIGN_SETTINGS(AlignImports)
#undef VELIN_ALIGN_SETTINGS

struct StripStrandedPadding {
  Stranding stranding{.enabled = true};
  bool operator==(const StripStrandedPadding&) const = default;
};

// One debug form per rule record.
#define VELIN_RULE(cls, id, desc, keeps, preserves) void debug_fmt(DebugOut& out, const cls& v);
#include "rules/registry/rules.def"
void debug_fmt(DebugOut& out, const Folds& v);

/// The settings record of the rule `Id`.
template <RuleId Id>
struct RuleSettingsOf;
#define VELIN_RULE(cls, id, desc, keeps, preserves) \
  template <>                                       \
  struct RuleSettingsOf<RuleId::k##cls> {           \
    using type = cls;                               \
  };
#include "rules/registry/rules.def"
template <RuleId Id>
using RuleSettings = typename RuleSettingsOf<Id>::type;

}  // namespace velin::pipeline
