// Debug forms of the settings records: each record's fields in declaration order.
#include <algorithm>
#include <string>

#include "pipeline/rule_settings.h"
#include "pipeline/settings.h"

namespace velin::pipeline {

// Prints one member under its own spelling: VELIN_FIELD(gap) becomes record.field("gap", v.gap).
// It relies on locals named `record` and `v`, which VELIN_DEBUG_RECORD provides.
#define VELIN_FIELD(f) record.field(#f, v.f);
// A macro cannot expand itself again, so the loop over fields is unrolled into one macro per field
// count, each handling its first argument and passing the rest down to this base case. Nothing is
// put between the expansions; VELIN_FIELD brings its own semicolon.
#define VELIN_EACH_1(m, a) m(a)
#define VELIN_EACH_2(m, a, ...) m(a) VELIN_EACH_1(m, __VA_ARGS__)
#define VELIN_EACH_3(m, a, ...) m(a) VELIN_EACH_2(m, __VA_ARGS__)
#define VELIN_EACH_4(m, a, ...) m(a) VELIN_EACH_3(m, __VA_ARGS__)
#define VELIN_EACH_5(m, a, ...) m(a) VELIN_EACH_4(m, __VA_ARGS__)
#define VELIN_EACH_6(m, a, ...) m(a) VELIN_EACH_5(m, __VA_ARGS__)
#define VELIN_EACH_7(m, a, ...) m(a) VELIN_EACH_6(m, __VA_ARGS__)
#define VELIN_EACH_8(m, a, ...) m(a) VELIN_EACH_7(m, __VA_ARGS__)
#define VELIN_EACH_9(m, a, ...) m(a) VELIN_EACH_8(m, __VA_ARGS__)
#define VELIN_EACH_10(m, a, ...) m(a) VELIN_EACH_9(m, __VA_ARGS__)
// Yields its eleventh argument, whatever the first ten are.
#define VELIN_EACH_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, name, ...) name
// Selects the unrolled macro by argument count. The fields come first and push the macro names to
// the right, so the name in eleventh place matches the count: with the two fields gap and opener,
// VELIN_EACH_10 is third and VELIN_EACH_2 eleventh. Ten fields is the limit, which
// ReflowCollections and ReflowImports already reach; with eleven, a field would itself be picked
// as the macro name. Raising the limit takes a new VELIN_EACH_ macro, one more placeholder in
// VELIN_EACH_PICK and one more name at the head of this list.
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
// The printed name is the type's own spelling, so renaming the struct changes the debug output.
// The parameter stays unnamed because no member is read.
#define VELIN_DEBUG_EMPTY(Type) \
  void debug_fmt(DebugOut& out, const Type&) { out.write(#Type); }

// The printed name is a separate argument because it may differ from the type: AlignSettings,
// RejoinSettings and OneRowSettings all print as "Settings". The field lists are kept by hand, so
// a member added to a struct but not to its list still compiles and is silently absent from the
// output. A member that is removed or renamed, by contrast, stops the build.
VELIN_DEBUG_RECORD(Stranding, "Stranding", enabled, rule)
VELIN_DEBUG_RECORD(Settling, "Settling", gap, opener)
VELIN_DEBUG_RECORD(Cap, "Cap", line_length, settling, stranding)
VELIN_DEBUG_RECORD(AlignSettings, "Settings", buffer, cap, max_shift, release_heads, strip_singleton)
VELIN_DEBUG_RECORD(RejoinSettings, "Settings", cap, closes, targets)
VELIN_DEBUG_RECORD(OneRowSettings, "Settings", code_line_length, expands_literals, keep_multiline_literals,
                   max_dict_entries, rejoin, rewrites)
VELIN_DEBUG_RECORD(Terms, "Terms", code_line_length, max_params, one_row)
VELIN_DEBUG_RECORD(Reorders, "Reorders", enabled, sort_dict_keys, sort_dunder_lists)
VELIN_DEBUG_RECORD(PreferFstring, "PreferFstring", code_line_length, percent, str_format, stranding)
VELIN_DEBUG_RECORD(BandConstants, "BandConstants", code_width, first_party, group_imports, group_subcategories,
                   max_tiers, target_version)
VELIN_DEBUG_RECORD(AlphabetizeSiblings, "AlphabetizeSiblings", code_width, first_party, group_imports,
                   group_methods, sort_definitions, sort_dict_keys, sort_docstring_entries, sort_dunder_lists)
VELIN_DEBUG_RECORD(Reservations, "Reservations", bands, colons, fstrings, one_row, rule, settings, sorts,
                   stranding)
VELIN_DEBUG_RECORD(Off, "Off", facet, rule)
VELIN_DEBUG_RECORD(Folds, "Folds", bands, reflow)

VELIN_DEBUG_EMPTY(StripNoneReturn)
VELIN_DEBUG_EMPTY(StripTrailingCommas)
VELIN_DEBUG_EMPTY(ShedRedundantBase)
VELIN_DEBUG_EMPTY(SimplifyComprehensions)
VELIN_DEBUG_EMPTY(FrameDocstrings)
VELIN_DEBUG_EMPTY(ExpandDocstrings)
VELIN_DEBUG_EMPTY(ShedSuperArgs)
VELIN_DEBUG_EMPTY(NormalizeCommentSpacing)
VELIN_DEBUG_EMPTY(StepNarration)
VELIN_DEBUG_EMPTY(UnsortedPositionals)
VELIN_DEBUG_EMPTY(SignatureAnnotations)
VELIN_DEBUG_EMPTY(RestatedTypes)

VELIN_DEBUG_RECORD(ShedBackslashContinuations, "ShedBackslashContinuations", code_line_length)
VELIN_DEBUG_RECORD(NormalizeLiterals, "NormalizeLiterals", unify_numerics, unify_prefixes, unify_quotes)
VELIN_DEBUG_RECORD(NormalizeComparisons, "NormalizeComparisons", identity, negation, operand_order)
VELIN_DEBUG_RECORD(ReflowParentheses, "ReflowParentheses", code_line_length, reflows_calls, reservations,
                   stranding)
VELIN_DEBUG_RECORD(ReflowCalls, "ReflowCalls", fstrings, one_row, reorders, reservations, signatures, stranding)
VELIN_DEBUG_RECORD(StackMethodChains, "StackMethodChains", code_line_length, fstrings, max_links, max_shift,
                   reflow_calls, rejoin, reservations)
VELIN_DEBUG_RECORD(ReflowSignatures, "ReflowSignatures", fstrings, reorders, reservations, stranding, terms)
VELIN_DEBUG_RECORD(ReflowCollections, "ReflowCollections", code_line_length, colons, fstrings, max_atomics,
                   one_row, reflow_calls, reorders, reservations, stranding, wrap_dict_entries)
VELIN_DEBUG_RECORD(StackAdjacentStrings, "StackAdjacentStrings", code_line_length, reservations)
VELIN_DEBUG_RECORD(WrapDocstrings, "WrapDocstrings", description_width, section_width, stranding)
VELIN_DEBUG_RECORD(InlinableBindings, "InlinableBindings", allow_pattern, code_line_length)
VELIN_DEBUG_RECORD(MiscasedConstants, "MiscasedConstants", allow_pattern)
VELIN_DEBUG_RECORD(ReassignedConstants, "ReassignedConstants", allow)
VELIN_DEBUG_RECORD(LineOverflow, "LineOverflow", bare_imports_off, code_line_length, import_line_length, off,
                   signatures, stack_method_chains, suggest_string_splits, wrap_docstrings)
VELIN_DEBUG_RECORD(SpaceStatements, "SpaceStatements", first_party, group_imports)
VELIN_DEBUG_RECORD(ReflowImports, "ReflowImports", align_settings, bands, divides, first_party, group_imports,
                   import_line_length, merge_members, sorts, split_multi_module, stranding)
VELIN_DEBUG_RECORD(PruneInertImports, "PruneInertImports", duplicates, folds, sorts_definitions, target_version,
                   unreferenced)
VELIN_DEBUG_RECORD(ModernizeAnnotations, "ModernizeAnnotations", folds, generics, unions)
VELIN_DEBUG_RECORD(GroupImports, "GroupImports", first_party)
VELIN_DEBUG_RECORD(BareImports, "BareImports", allow, exempt_aliased, max_attributes)
VELIN_DEBUG_RECORD(AlignMatchCase, "AlignMatchCase", code_line_length, reservations, settings, settling, stranding)
VELIN_DEBUG_RECORD(AlignColons, "AlignColons", docstring_settings, reservations, settings, stranding,
                   type_settings)
VELIN_DEBUG_RECORD(AlignEquals, "AlignEquals", settings, stranding)
VELIN_DEBUG_RECORD(AlignComparisons, "AlignComparisons", settings, stranding)
VELIN_DEBUG_RECORD(AlignComments, "AlignComments", settings, stranding)
VELIN_DEBUG_RECORD(AlignImports, "AlignImports", settings, stranding)
VELIN_DEBUG_RECORD(StripStrandedPadding, "StripStrandedPadding", stranding)

void debug_fmt(DebugOut& out, const BorrowedEdits& v) { debug_sequence(out, v.edits, '[', ']'); }

// Equality is by elements and their order, not by where they are stored.
bool BorrowedEdits::operator==(const BorrowedEdits& other) const {
  // Passing both end iterators makes lists of different lengths unequal; with three iterators, a
  // shorter `other` would be read past its end.
  return std::equal(edits.begin(), edits.end(), other.edits.begin(), other.edits.end());
}

// The cap value is printed only for kCap; in the other two states the kind alone is written and
// v.cap is ignored.
void DebugForm<config::MaxShift>::fmt(DebugOut& out, const config::MaxShift& v) {
  switch (v.kind) {
    case config::MaxShift::Kind::kNoShift: out.write("NoShift"); return;
    case config::MaxShift::Kind::kUnlimited: out.write("Unlimited"); return;
    case config::MaxShift::Kind::kCap: debug_tuple(out, "Cap", v.cap); return;
  }
  // Reached only if `kind` holds a value outside the three enumerators. The switch has no default
  // label, so compilers can warn when a new kind is added without a case.
  VELIN_UNREACHABLE("max-shift has three states");
}

void DebugForm<config::PythonVersion>::fmt(DebugOut& out, const config::PythonVersion& v) {
  // The record is a temporary that lives until the end of this statement, so finish() has to close
  // the same chain. Version 3.12 gives major 3 and minor 12.
  DebugRecord(out, "PythonVersion").field("major", v.major).field("minor", v.minor).finish();
}

void DebugForm<config::AllowPattern>::fmt(DebugOut& out, const config::AllowPattern& v) {
  // Only the pattern's text is printed, as a single value without a field name.
  debug_tuple(out, "AllowPattern", v.text());
}

void DebugForm<diagnostics::Edit>::fmt(DebugOut& out, const diagnostics::Edit& v) {
  // A range with start 4 and end 9 becomes `4..9`. The text sits in a named local so that it
  // outlives the whole chain below, whether or not BareText copies it.
  std::string range = std::to_string(v.range.start) + ".." + std::to_string(v.range.end);
  DebugRecord(out, "Edit").field("content", v.content).field("range", BareText{range}).finish();
}

// Specialized for the pointer itself, so null is an ordinary value here and prints as None.
void DebugForm<const RejoinTargets*>::fmt(DebugOut& out, const RejoinTargets* v) {
  if (v == nullptr) {
    out.write("None");
  } else {
    // Only the type name is written, not what the pointer refers to, so records that differ just
    // in their non-null targets have the same debug text.
    debug_tuple(out, "Some", BareText{"RejoinTargets"});
  }
}

}  // namespace velin::pipeline
