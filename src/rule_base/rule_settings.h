// The settings record of every rule, named after its id in CamelCase with `Settings` appended
// (group-imports: `GroupImportsSettings`).
//
// A record is derived once from the configuration with the rule selection applied and never
// changes afterwards; `RuleSettings<Id>` names the record of a registry row. Twelve rules have no
// settings: their records are empty and print their name alone. Shared pieces live in
// rule_base/settings.h.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/python_version.h"
#include "config/value_types.h"
#include "rule_base/settings.h"

namespace velin::rules {

// Records without fields.
#define VELIN_EMPTY_SETTINGS(Name)                           \
  struct Name {                                              \
    bool operator==(const Name&) const = default;            \
  };
// The expansions of rules.def at the end of this header paste Settings onto each row's class name,
// so renaming a record without its row breaks the build.
VELIN_EMPTY_SETTINGS(StripNoneReturnSettings)
VELIN_EMPTY_SETTINGS(StripTrailingCommasSettings)
VELIN_EMPTY_SETTINGS(ShedRedundantBaseSettings)
VELIN_EMPTY_SETTINGS(SimplifyComprehensionsSettings)
VELIN_EMPTY_SETTINGS(FrameDocstringsSettings)
VELIN_EMPTY_SETTINGS(ExpandDocstringsSettings)
VELIN_EMPTY_SETTINGS(ShedSuperArgsSettings)
VELIN_EMPTY_SETTINGS(NormalizeCommentSpacingSettings)
VELIN_EMPTY_SETTINGS(StepNarrationSettings)
VELIN_EMPTY_SETTINGS(UnsortedPositionalsSettings)
VELIN_EMPTY_SETTINGS(SignatureAnnotationsSettings)
VELIN_EMPTY_SETTINGS(RestatedTypesSettings)
#undef VELIN_EMPTY_SETTINGS

struct ShedBackslashContinuationsSettings {
  Count code_line_length = 0;
  // The defaulted comparison covers every field, nested records included. A new field joins it by
  // itself, but its type needs an equality operator or this one becomes deleted.
  bool operator==(const ShedBackslashContinuationsSettings&) const = default;
};

// All switches start false, so a default record asks for no unification.
struct NormalizeLiteralsSettings {
  bool unify_numerics = false;
  bool unify_prefixes = false;
  bool unify_quotes = false;
  bool operator==(const NormalizeLiteralsSettings&) const = default;
};

struct NormalizeComparisonsSettings {
  bool identity = false;
  bool negation = false;
  bool operand_order = false;
  bool operator==(const NormalizeComparisonsSettings&) const = default;
};

struct ReflowParenthesesSettings {
  Count code_line_length = 0;
  // A rule is handed only the source model when it runs, so a fact about another rule's selection
  // has to be copied into its record beforehand.
  bool reflows_calls = false;  // reflow-calls is selected
  Reservations reservations;
  Stranding stranding;
  bool operator==(const ReflowParenthesesSettings&) const = default;
};

/// Also nested, whether or not reflow-calls is selected, in `StackMethodChainsSettings` and
/// `ReflowCollectionsSettings`.
struct ReflowCallsSettings {
  PreferFstringSettings fstrings;
  OneRowSettings one_row;
  Reorders reorders;
  Reservations reservations;
  // The same type that ReflowSignaturesSettings keeps as `terms`, held here without nesting that
  // whole record.
  Terms signatures;
  Stranding stranding;
  bool operator==(const ReflowCallsSettings&) const = default;
};

// fstrings and reservations occur here and again inside reflow_calls. Nothing in the type keeps
// the two copies equal, so a change to one doesn't reach the other.
struct StackMethodChainsSettings {
  Count code_line_length = 0;
  PreferFstringSettings fstrings;
  // Unset differs from a limit of zero, so test for a value before reading it.
  std::optional<Count> max_links;
  config::MaxShift max_shift;
  // Held by value, so ReflowCallsSettings must be defined above and can't contain this record in
  // turn.
  ReflowCallsSettings reflow_calls;
  RejoinSettings rejoin;
  Reservations reservations;
  bool operator==(const StackMethodChainsSettings&) const = default;
};

/// Also nested in `LineOverflowSettings`.
struct ReflowSignaturesSettings {
  PreferFstringSettings fstrings;
  Reorders reorders;
  Reservations reservations;
  Stranding stranding;
  Terms terms;
  bool operator==(const ReflowSignaturesSettings&) const = default;
};

struct ReflowCollectionsSettings {
  Count code_line_length = 0;
  std::optional<AlignSettings> colons;
  PreferFstringSettings fstrings;
  // With a largest value instead of an empty optional, a count can be compared with the limit
  // without a separate case. The default 0 therefore doesn't mean unlimited.
  Count max_atomics = 0;  // the largest value when `max-atomics` is false
  OneRowSettings one_row;
  ReflowCallsSettings reflow_calls;
  Reorders reorders;
  Reservations reservations;
  Stranding stranding;
  bool wrap_dict_entries = false;
  bool operator==(const ReflowCollectionsSettings&) const = default;
};

struct StackAdjacentStringsSettings {
  Count code_line_length = 0;
  Reservations reservations;
  bool operator==(const StackAdjacentStringsSettings&) const = default;
};

/// Also nested in `LineOverflowSettings`.
struct WrapDocstringsSettings {
  Count description_width = 0;
  Count section_width = 0;
  Stranding stranding;
  bool operator==(const WrapDocstringsSettings&) const = default;
};

struct InlinableBindingsSettings {
  // A default record already carries a pattern, the one that prints as AllowPattern("_*").
  config::AllowPattern allow_pattern = config::AllowPattern::underscore_default();
  Count code_line_length = 0;
  bool operator==(const InlinableBindingsSettings&) const = default;
};

struct MiscasedConstantsSettings {
  // Starts from the empty pattern, unlike the underscore default of InlinableBindingsSettings.
  config::AllowPattern allow_pattern = config::AllowPattern::empty_default();
  bool operator==(const MiscasedConstantsSettings&) const = default;
};

struct ReassignedConstantsSettings {
  // A set drops duplicates and sorts, so the order in which names were given affects neither
  // equality nor the printed form.
  std::set<std::string> allow;
  bool operator==(const ReassignedConstantsSettings&) const = default;
};

// Nests the complete records of three other rules, and through stack_method_chains a
// ReflowCallsSettings as well. A field added to any of those therefore also takes part in
// comparing this record.
struct LineOverflowSettings {
  std::optional<Off> bare_imports_off;
  Count code_line_length = 0;
  Count import_line_length = 0;
  // Order counts here: two records with the same entries in a different order compare unequal.
  std::vector<Off> off;
  ReflowSignaturesSettings signatures;
  StackMethodChainsSettings stack_method_chains;
  bool suggest_string_splits = false;
  WrapDocstringsSettings wrap_docstrings;
  bool operator==(const LineOverflowSettings&) const = default;
};

struct SpaceStatementsSettings {
  std::vector<std::string> first_party;
  bool group_imports = false;
  bool operator==(const SpaceStatementsSettings&) const = default;
};

/// Also the `reflow` of `Folds`.
struct ReflowImportsSettings {
  std::optional<AlignSettings> align_settings;
  std::optional<BandConstantsSettings> bands;
  // Needs both rules: with group-imports selected and space-statements not, this is false.
  bool divides = false;  // group-imports and space-statements are selected
  std::vector<std::string> first_party;
  bool group_imports = false;
  Count import_line_length = 0;
  bool merge_members = false;
  bool sorts = false;  // alphabetize-siblings is selected
  bool split_multi_module = false;
  Stranding stranding;
  bool operator==(const ReflowImportsSettings&) const = default;
};

/// How the later import rules will rewrite imports, for the rules that drop or re-render imports
/// before them.
struct Folds {
  // Separate from the `bands` inside `reflow`, so it can be set while `reflow` is empty.
  std::optional<BandConstantsSettings> bands;
  // Check that it holds a value before reading through it; a default Folds has none.
  std::optional<ReflowImportsSettings> reflow;
  bool operator==(const Folds&) const = default;
};

struct PruneInertImportsSettings {
  bool duplicates = false;
  Folds folds;
  bool sorts_definitions = false;
  // Unset is a state of its own, not some lowest version, so readers have to handle it.
  std::optional<config::PythonVersion> target_version;
  bool unreferenced = false;
  bool operator==(const PruneInertImportsSettings&) const = default;
};

struct ModernizeAnnotationsSettings {
  Folds folds;
  bool generics = false;
  bool unions = false;
  bool operator==(const ModernizeAnnotationsSettings&) const = default;
};

struct GroupImportsSettings {
  std::vector<std::string> first_party;
  bool operator==(const GroupImportsSettings&) const = default;
};

struct BareImportsSettings {
  std::set<std::string> allow;
  bool exempt_aliased = false;
  Count max_attributes = 0;
  bool operator==(const BareImportsSettings&) const = default;
};

// Written out instead of using the shared align macro below, because it also carries a line
// length, reservations and a Settling.
struct AlignMatchCaseSettings {
  Count code_line_length = 0;
  Reservations reservations;
  AlignSettings settings;
  Settling settling;
  Stranding stranding;
  bool operator==(const AlignMatchCaseSettings&) const = default;
};

// Three AlignSettings stand side by side, so each can have its own buffer, cap and maximum shift.
struct AlignColonsSettings {
  AlignSettings docstring_settings;
  Reservations reservations;
  AlignSettings settings;
  Stranding stranding;
  AlignSettings type_settings;
  bool operator==(const AlignColonsSettings&) const = default;
};

/// The shape shared by align-equals, align-comparisons, align-comments and align-imports.
#define VELIN_ALIGN_SETTINGS(Name)                \
  struct Name {                                   \
    AlignSettings settings;                       \
    Stranding stranding;                          \
    bool operator==(const Name&) const = default; \
  };
// The macro puts `settings` before `stranding`, and designated initialisers must follow that
// order.
VELIN_ALIGN_SETTINGS(AlignEqualsSettings)
VELIN_ALIGN_SETTINGS(AlignComparisonsSettings)
VELIN_ALIGN_SETTINGS(AlignCommentsSettings)
VELIN_ALIGN_SETTINGS(AlignImportsSettings)
#undef VELIN_ALIGN_SETTINGS

struct StripStrandedPaddingSettings {
  // Enabled explicitly, so even a default record has its stranding switched on; the other fields
  // keep the defaults of Stranding.
  Stranding stranding{.enabled = true};
  bool operator==(const StripStrandedPaddingSettings&) const = default;
};

// One debug form per rule record.
#define VELIN_RULE(cls, id, desc, keeps, preserves) void debug_fmt(DebugOut& out, const cls##Settings& v);
#include "rule_registry/rules.def"
// Folds is no rule record, so rules.def yields no declaration for it. It is declared by hand so
// that DebugForm can find it for the records that nest one.
void debug_fmt(DebugOut& out, const Folds& v);

/// The settings record of the rule `Id`.
template <RuleId Id>
struct RuleSettingsOf;
// Turns each row into a specialisation, for example RuleId::kAlignEquals to AlignEqualsSettings.
// The primary template has no definition, so asking for an id without a row fails to compile.
// VELIN_RULE is defined twice here with different bodies, which relies on rules.def undefining it
// after each inclusion.
#define VELIN_RULE(cls, id, desc, keeps, preserves) \
  template <>                                       \
  struct RuleSettingsOf<RuleId::k##cls> {           \
    using type = cls##Settings;                     \
  };
#include "rule_registry/rules.def"
// RuleBase takes this as its default record type, so a rule class normally names only its id.
template <RuleId Id>
using RuleSettings = typename RuleSettingsOf<Id>::type;

}  // namespace velin::rules
