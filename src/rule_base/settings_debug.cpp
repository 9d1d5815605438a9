// Debug forms of the settings records: each record's fields in declaration order.
#include <algorithm>
#include <string>

#include "rule_base/rule_settings.h"
#include "rule_base/settings.h"

namespace velin::rules {

// Uses the member's name twice, as the printed label and to read the value from `v`, so renaming a
// member also changes the debug text. It relies on the locals `record` and `v` that
// `VELIN_DEBUG_RECORD` provides, and carries its own semicolon because the `VELIN_EACH_*` steps
// put nothing between fields.
#define VELIN_FIELD(f) record.field(#f, v.f);
#define VELIN_EACH_1(m, a) m(a)
// Applies `m` to the first name and hands the rest to the next smaller step, which keeps the given
// order: `VELIN_EACH_3(m, a, b, c)` becomes `m(a) m(b) m(c)`. A macro is not expanded again inside
// its own expansion, hence one numbered step per length.
#define VELIN_EACH_2(m, a, ...) m(a) VELIN_EACH_1(m, __VA_ARGS__)
#define VELIN_EACH_3(m, a, ...) m(a) VELIN_EACH_2(m, __VA_ARGS__)
#define VELIN_EACH_4(m, a, ...) m(a) VELIN_EACH_3(m, __VA_ARGS__)
#define VELIN_EACH_5(m, a, ...) m(a) VELIN_EACH_4(m, __VA_ARGS__)
#define VELIN_EACH_6(m, a, ...) m(a) VELIN_EACH_5(m, __VA_ARGS__)
#define VELIN_EACH_7(m, a, ...) m(a) VELIN_EACH_6(m, __VA_ARGS__)
#define VELIN_EACH_8(m, a, ...) m(a) VELIN_EACH_7(m, __VA_ARGS__)
#define VELIN_EACH_9(m, a, ...) m(a) VELIN_EACH_8(m, __VA_ARGS__)
#define VELIN_EACH_10(m, a, ...) m(a) VELIN_EACH_9(m, __VA_ARGS__)
// Yields its eleventh argument. `VELIN_EACH` passes the fields first and then the step names in
// falling order, so the number of fields decides which step lands there: with three fields,
// `VELIN_EACH_10` is the fourth argument and `VELIN_EACH_3` the eleventh.
#define VELIN_EACH_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, name, ...) name
// Works for one to ten fields. With eleven, the last field itself would be taken as the step name,
// so a longer record needs a `VELIN_EACH_11`, one more placeholder in `VELIN_EACH_PICK` and one
// more entry at the head of this list. `ReflowImportsSettings` and `ReflowCollectionsSettings`
// already use all ten.
#define VELIN_EACH(m, ...)                                                                          \
  VELIN_EACH_PICK(__VA_ARGS__, VELIN_EACH_10, VELIN_EACH_9, VELIN_EACH_8, VELIN_EACH_7, VELIN_EACH_6, \
                  VELIN_EACH_5, VELIN_EACH_4, VELIN_EACH_3, VELIN_EACH_2, VELIN_EACH_1)(m, __VA_ARGS__)

// The fields of a record, in declaration order, under its printed name.
#define VELIN_DEBUG_RECORD(Type, name, ...)        \
  void debug_fmt(DebugOut& out, const Type& v) {   \
    DebugRecord record(out, name);                 \
    VELIN_EACH(VELIN_FIELD, __VA_ARGS__)           \
    record.finish();                               \
  }
// Writes the bare type name without braces or fields. The text is the C++ name itself, so renaming
// such a type changes its debug form, whereas `VELIN_DEBUG_RECORD` takes the printed name
// separately.
#define VELIN_DEBUG_EMPTY(Type) \
  void debug_fmt(DebugOut& out, const Type&) { out.write(#Type); }

// These lists are kept by hand. A name that is not a member fails to compile, but a member added
// to a struct and left out here is merely absent from the text, so two records could then differ
// and still print alike.
VELIN_DEBUG_RECORD(Stranding, "Stranding", enabled, rule)
VELIN_DEBUG_RECORD(Settling, "Settling", gap, opener)
VELIN_DEBUG_RECORD(Cap, "Cap", line_length, settling, stranding)
VELIN_DEBUG_RECORD(AlignSettings, "Settings", buffer, cap, max_shift, release_heads, strip_singleton)
VELIN_DEBUG_RECORD(RejoinSettings, "Settings", cap, closes, targets)
VELIN_DEBUG_RECORD(OneRowSettings, "Settings", code_line_length, expands_literals, keep_multiline_literals,
                   max_dict_entries, rejoin, rewrites)
VELIN_DEBUG_RECORD(Terms, "Terms", code_line_length, max_params, one_row)
VELIN_DEBUG_RECORD(Reorders, "Reorders", enabled, sort_dict_keys, sort_dunder_lists)
VELIN_DEBUG_RECORD(PreferFstringSettings, "PreferFstringSettings", code_line_length, percent, str_format,
                   stranding)
VELIN_DEBUG_RECORD(BandConstantsSettings, "BandConstantsSettings", code_width, first_party, group_imports,
                   group_subcategories, max_tiers, target_version)
VELIN_DEBUG_RECORD(AlphabetizeSiblingsSettings, "AlphabetizeSiblingsSettings", code_width, first_party,
                   group_imports, group_methods, sort_definitions, sort_dict_keys, sort_docstring_entries,
                   sort_dunder_lists)
VELIN_DEBUG_RECORD(Reservations, "Reservations", bands, colons, fstrings, one_row, rule, settings, sorts,
                   stranding)
VELIN_DEBUG_RECORD(Off, "Off", facet, rule)
VELIN_DEBUG_RECORD(Folds, "Folds", bands, reflow)

VELIN_DEBUG_EMPTY(StripNoneReturnSettings)
VELIN_DEBUG_EMPTY(StripTrailingCommasSettings)
VELIN_DEBUG_EMPTY(ShedRedundantBaseSettings)
VELIN_DEBUG_EMPTY(SimplifyComprehensionsSettings)
VELIN_DEBUG_EMPTY(FrameDocstringsSettings)
VELIN_DEBUG_EMPTY(ExpandDocstringsSettings)
VELIN_DEBUG_EMPTY(ShedSuperArgsSettings)
VELIN_DEBUG_EMPTY(NormalizeCommentSpacingSettings)
VELIN_DEBUG_EMPTY(StepNarrationSettings)
VELIN_DEBUG_EMPTY(UnsortedPositionalsSettings)
VELIN_DEBUG_EMPTY(SignatureAnnotationsSettings)
VELIN_DEBUG_EMPTY(RestatedTypesSettings)

VELIN_DEBUG_RECORD(ShedBackslashContinuationsSettings, "ShedBackslashContinuationsSettings", code_line_length)
VELIN_DEBUG_RECORD(NormalizeLiteralsSettings, "NormalizeLiteralsSettings", unify_numerics, unify_prefixes,
                   unify_quotes)
VELIN_DEBUG_RECORD(NormalizeComparisonsSettings, "NormalizeComparisonsSettings", identity, negation,
                   operand_order)
VELIN_DEBUG_RECORD(ReflowParenthesesSettings, "ReflowParenthesesSettings", code_line_length, reflows_calls,
                   reservations, stranding)
VELIN_DEBUG_RECORD(ReflowCallsSettings, "ReflowCallsSettings", fstrings, one_row, reorders, reservations,
                   signatures, stranding)
VELIN_DEBUG_RECORD(StackMethodChainsSettings, "StackMethodChainsSettings", code_line_length, fstrings,
                   max_links, max_shift, reflow_calls, rejoin, reservations)
VELIN_DEBUG_RECORD(ReflowSignaturesSettings, "ReflowSignaturesSettings", fstrings, reorders, reservations,
                   stranding, terms)
VELIN_DEBUG_RECORD(ReflowCollectionsSettings, "ReflowCollectionsSettings", code_line_length, colons, fstrings,
                   max_atomics, one_row, reflow_calls, reorders, reservations, stranding, wrap_dict_entries)
VELIN_DEBUG_RECORD(StackAdjacentStringsSettings, "StackAdjacentStringsSettings", code_line_length,
                   reservations)
VELIN_DEBUG_RECORD(WrapDocstringsSettings, "WrapDocstringsSettings", description_width, section_width,
                   stranding)
VELIN_DEBUG_RECORD(InlinableBindingsSettings, "InlinableBindingsSettings", allow_pattern, code_line_length)
VELIN_DEBUG_RECORD(MiscasedConstantsSettings, "MiscasedConstantsSettings", allow_pattern)
VELIN_DEBUG_RECORD(ReassignedConstantsSettings, "ReassignedConstantsSettings", allow)
VELIN_DEBUG_RECORD(LineOverflowSettings, "LineOverflowSettings", bare_imports_off, code_line_length,
                   import_line_length, off, signatures, stack_method_chains, suggest_string_splits,
                   wrap_docstrings)
VELIN_DEBUG_RECORD(SpaceStatementsSettings, "SpaceStatementsSettings", first_party, group_imports)
VELIN_DEBUG_RECORD(ReflowImportsSettings, "ReflowImportsSettings", align_settings, bands, divides,
                   first_party, group_imports, import_line_length, merge_members, sorts, split_multi_module,
                   stranding)
VELIN_DEBUG_RECORD(PruneInertImportsSettings, "PruneInertImportsSettings", duplicates, folds,
                   sorts_definitions, target_version, unreferenced)
VELIN_DEBUG_RECORD(ModernizeAnnotationsSettings, "ModernizeAnnotationsSettings", folds, generics, unions)
VELIN_DEBUG_RECORD(GroupImportsSettings, "GroupImportsSettings", first_party)
VELIN_DEBUG_RECORD(BareImportsSettings, "BareImportsSettings", allow, exempt_aliased, max_attributes)
VELIN_DEBUG_RECORD(AlignMatchCaseSettings, "AlignMatchCaseSettings", code_line_length, reservations, settings,
                   settling, stranding)
VELIN_DEBUG_RECORD(AlignColonsSettings, "AlignColonsSettings", docstring_settings, reservations, settings,
                   stranding, type_settings)
VELIN_DEBUG_RECORD(AlignEqualsSettings, "AlignEqualsSettings", settings, stranding)
VELIN_DEBUG_RECORD(AlignComparisonsSettings, "AlignComparisonsSettings", settings, stranding)
VELIN_DEBUG_RECORD(AlignCommentsSettings, "AlignCommentsSettings", settings, stranding)
VELIN_DEBUG_RECORD(AlignImportsSettings, "AlignImportsSettings", settings, stranding)
VELIN_DEBUG_RECORD(StripStrandedPaddingSettings, "StripStrandedPaddingSettings", stranding)

void debug_fmt(DebugOut& out, const SharedEdits& v) { debug_sequence(out, v.edits(), '[', ']'); }

// Goes through `edits()` on both sides, so a null list equals a list with no elements. Two
// separately built lists with the same edits in the same order are equal as well, which comparing
// the shared pointers would miss. The four-iterator form of `std::equal` also returns false when
// the lengths differ, without reading past the shorter list.
bool SharedEdits::operator==(const SharedEdits& other) const {
  std::span<const diagnostics::Edit> mine = edits();
  std::span<const diagnostics::Edit> theirs = other.edits();
  return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end());
}

void DebugForm<config::MaxShift>::fmt(DebugOut& out, const config::MaxShift& v) {
  switch (v.kind) {
    case config::MaxShift::Kind::kNoShift: out.write("NoShift"); return;
    case config::MaxShift::Kind::kUnlimited: out.write("Unlimited"); return;
    // The only state in which the number in `v.cap` is printed.
    case config::MaxShift::Kind::kCap: debug_tuple(out, "Cap", v.cap); return;
  }
  // Each case above returns, so control gets here only if `kind` holds something other than the
  // three enumerators.
  VELIN_UNREACHABLE("max-shift has three states");
}

void DebugForm<config::PythonVersion>::fmt(DebugOut& out, const config::PythonVersion& v) {
  DebugRecord(out, "PythonVersion").field("major", v.major).field("minor", v.minor).finish();
}

void DebugForm<config::AllowPattern>::fmt(DebugOut& out, const config::AllowPattern& v) {
  debug_tuple(out, "AllowPattern", v.text());
}

void DebugForm<diagnostics::Edit>::fmt(DebugOut& out, const diagnostics::Edit& v) {
  // The range is put together as text first, 2 and 5 giving `2..5`, and passed as `BareText` so
  // that it prints without the quotes that the content's text gets.
  std::string range = std::to_string(v.range.start) + ".." + std::to_string(v.range.end);
  DebugRecord(out, "Edit").field("content", v.content).field("range", BareText{range}).finish();
}

// Prints whether a table is present, not what it holds. The table is an unordered map of node
// pointers, whose order and addresses are not stable between runs. Two records with different
// tables therefore print the same text, and only `==` tells them apart.
void DebugForm<SharedValue<RejoinTargets>>::fmt(DebugOut& out, const SharedValue<RejoinTargets>& v) {
  if (!v) {
    out.write("None");
  } else {
    debug_tuple(out, "Some", BareText{"RejoinTargets"});
  }
}

}  // namespace velin::rules
