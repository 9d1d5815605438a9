// Settings records shared by several rules.
//
// Every rule object of a `Pipeline` holds a plain record of settings derived once from the
// configuration with the rule selection applied (`build_pipeline`). Rules that must foresee what
// a later rule will do to the same lines embed copies of that rule's settings. Records compare
// field by field (the per-file analysis cache reuses work when settings compare equal) and print
// in their debug form (rule_base/debug_form.h); `AlignSettings`, `OneRowSettings` and
// `RejoinSettings` all print under the name `Settings`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/python_version.h"
#include "config/value_types.h"
#include "diagnostics/diagnostic.h"
#include "primitives/comments/settling.h"
#include "primitives/padding/stranding.h"
#include "rule_base/debug_form.h"
#include "rule_registry/registry.h"
#include "support/shared_value.h"

namespace velin::syntax {
struct StmtFunctionDef;
}  // namespace velin::syntax

namespace velin::rules {

/// A count in a settings record (line budgets, caps).
using Count = uint64_t;

/// Whether a later pass strips padding that no longer aligns (the bracket measure's own record).
using primitives::padding::Stranding;

/// The later rules that re-space trailing comments (the comment-spacing forecast's own record).
using primitives::comments::Settling;

/// The width limit of an aligned group.
struct Cap {
  Count line_length = 0;
  Settling settling;
  Stranding stranding;

  bool operator==(const Cap&) const = default;
};

/// How an aligner groups rows and pads them to a column (prints as `Settings`).
struct AlignSettings {
  Count buffer = 1;
  std::optional<Cap> cap;
  config::MaxShift max_shift;
  bool release_heads = false;
  bool strip_singleton = false;

  bool operator==(const AlignSettings&) const = default;
};

/// The module's function references for one run (`module_function_references`): the start of
/// a name that refers to a module-level function, mapped to that function's definition, whose
/// parameters name a call's positional arguments. Filled by the layout rules at run time for the
/// file they process; records built from the configuration hold none.
struct RejoinTargets {
  std::unordered_map<uint32_t, const syntax::StmtFunctionDef*> references;

  bool operator==(const RejoinTargets&) const = default;
};

/// When a multi-line call may be joined back onto one row (prints as `Settings`).
struct RejoinSettings {
  std::optional<Count> cap;  // max-args of reflow-calls
  bool closes = false;       // reflow-calls is selected
  SharedValue<RejoinTargets> targets;  // owned with the record, compared by value

  bool operator==(const RejoinSettings&) const = default;
};

/// Edits a rule puts in a record for one call, shared with the record and never changed; empty
/// in records built from the configuration. Compares by the edits' values.
struct SharedEdits {
  std::shared_ptr<const std::vector<diagnostics::Edit>> list;

  std::span<const diagnostics::Edit> edits() const {
    return list != nullptr ? std::span<const diagnostics::Edit>(*list) : std::span<const diagnostics::Edit>();
  }
  bool operator==(const SharedEdits& other) const;
};

/// How a construct is rendered on one row (prints as `Settings`).
struct OneRowSettings {
  Count code_line_length = 0;
  bool expands_literals = false;
  bool keep_multiline_literals = false;
  std::optional<Count> max_dict_entries;
  RejoinSettings rejoin;
  SharedEdits rewrites;

  bool operator==(const OneRowSettings&) const = default;
};

/// The signature-explosion settings.
struct Terms {
  Count code_line_length = 0;
  std::optional<Count> max_params;
  OneRowSettings one_row;

  bool operator==(const Terms&) const = default;
};

/// The alphabetize-siblings switches the reflow rules follow when they order keywords and keys.
struct Reorders {
  bool enabled = false;
  bool sort_dict_keys = false;
  bool sort_dunder_lists = false;

  bool operator==(const Reorders&) const = default;
};

/// The record of prefer-fstring, also embedded as `fstrings` by the width-aware rules.
struct PreferFstringSettings {
  Count code_line_length = 0;
  bool percent = false;
  bool str_format = false;
  Stranding stranding;

  bool operator==(const PreferFstringSettings&) const = default;
};

/// The record of band-constants, also embedded as `bands`.
struct BandConstantsSettings {
  Count code_width = 0;
  std::vector<std::string> first_party;
  bool group_imports = false;
  bool group_subcategories = false;
  std::optional<Count> max_tiers;
  std::optional<config::PythonVersion> target_version;

  bool operator==(const BandConstantsSettings&) const = default;
};

/// The record of alphabetize-siblings, also embedded as `sorts` in `Reservations`.
struct AlphabetizeSiblingsSettings {
  Count code_width = 0;
  std::vector<std::string> first_party;
  bool group_imports = false;
  bool group_methods = false;
  bool sort_definitions = false;
  bool sort_dict_keys = false;
  bool sort_docstring_entries = false;
  bool sort_dunder_lists = false;

  bool operator==(const AlphabetizeSiblingsSettings&) const = default;
};

/// The column widths and rewrites later rules will add to a line, which every width-aware rule
/// reserves before it decides a layout.
struct Reservations {
  std::optional<BandConstantsSettings> bands;
  std::optional<AlignSettings> colons;
  PreferFstringSettings fstrings;
  OneRowSettings one_row;
  RuleId rule = RuleId::kAlignEquals;
  std::optional<AlignSettings> settings;
  std::optional<AlphabetizeSiblingsSettings> sorts;
  Stranding stranding;

  bool operator==(const Reservations&) const = default;
};

/// One rule, or one boolean switch (`facet`) of a rule's sub-table, that is off in a pipeline.
/// Both texts are constants of the program.
struct Off {
  std::optional<std::string_view> facet;
  RuleId rule = RuleId::kShedBackslashContinuations;

  bool operator==(const Off&) const = default;
};

void debug_fmt(DebugOut& out, const Stranding& v);
void debug_fmt(DebugOut& out, const Settling& v);
void debug_fmt(DebugOut& out, const Cap& v);
void debug_fmt(DebugOut& out, const AlignSettings& v);
void debug_fmt(DebugOut& out, const RejoinSettings& v);
void debug_fmt(DebugOut& out, const SharedEdits& v);
void debug_fmt(DebugOut& out, const OneRowSettings& v);
void debug_fmt(DebugOut& out, const Terms& v);
void debug_fmt(DebugOut& out, const Reorders& v);
void debug_fmt(DebugOut& out, const PreferFstringSettings& v);
void debug_fmt(DebugOut& out, const BandConstantsSettings& v);
void debug_fmt(DebugOut& out, const AlphabetizeSiblingsSettings& v);
void debug_fmt(DebugOut& out, const Reservations& v);
void debug_fmt(DebugOut& out, const Off& v);

/// `Cap(16)`, `NoShift` or `Unlimited`.
template <>
struct DebugForm<config::MaxShift> {
  static void fmt(DebugOut& out, const config::MaxShift& v);
};
/// `PythonVersion { major: 3, minor: 10 }`.
template <>
struct DebugForm<config::PythonVersion> {
  static void fmt(DebugOut& out, const config::PythonVersion& v);
};
/// `AllowPattern("_*")`.
template <>
struct DebugForm<config::AllowPattern> {
  static void fmt(DebugOut& out, const config::AllowPattern& v);
};
/// `None`, or `Some(RejoinTargets)` for a run-time table.
template <>
struct DebugForm<SharedValue<RejoinTargets>> {
  static void fmt(DebugOut& out, const SharedValue<RejoinTargets>& v);
};
/// `Edit { content: Some("x"), range: 2..5 }`.
template <>
struct DebugForm<diagnostics::Edit> {
  static void fmt(DebugOut& out, const diagnostics::Edit& v);
};

}  // namespace velin::rules
