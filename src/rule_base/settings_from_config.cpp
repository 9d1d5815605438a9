/*
 * Derives the settings record of each rule from one `Config`, through specialisations of
 * `settings_from_config` picked by `RuleId`. Small helpers build the shared parts, such as aligner
 * rows, the one-row form, folds and reservations, and the specialisations combine them. A forecast
 * of another rule's work thus comes from the same code as that rule's own record, and the two
 * agree. Whether a rule is selected shows up as an empty optional or a cleared boolean. No state
 * is kept here, and the specialisations call one another unconditionally, so these calls must not
 * form a cycle.
 */
#include "rule_base/settings_from_config.h"

#include <limits>
#include <set>
#include <string>

#include "support/check.h"

namespace velin::rules {
namespace {

using config::Config;
using config::MaxShift;

bool selected(const Config& c, RuleId id) { return c.rules.enabled(id); }

// An empty result means that no limit is set, which is different from a limit of 0.
std::optional<Count> optional_count(const config::InlineBudget& budget) { return budget.limit; }

// `value` is an ordinary argument, so it is built before `present` is looked at: `when(false,
// colons_row(c))` builds a whole row and drops it. The expression passed in must therefore be
// valid even for a rule that is off.
template <class T>
std::optional<T> when(bool present, T value) {
  return present ? std::optional<T>(std::move(value)) : std::nullopt;
}

// The set sorts the names and drops repeats, so configurations that list the same names in another
// order, or twice, give equal records.
std::set<std::string> name_set(const config::NameList& names) { return {names.begin(), names.end()}; }

// Sets the switch alone; the record's `rule` member keeps its default.
Stranding stranding(const Config& c) {
  return Stranding{.enabled = selected(c, RuleId::kStripStrandedPadding)};
}

// Each member names the rule that will act, or is empty when that rule is not selected. With
// align-comments on and the comment-spacing rule off, `gap` holds `kAlignComments` and `opener` is
// empty.
Settling settling(const Config& c) {
  return Settling{
      .gap = when(selected(c, RuleId::kAlignComments), RuleId::kAlignComments),
      .opener = when(selected(c, RuleId::kNormalizeCommentSpacing), RuleId::kNormalizeCommentSpacing),
  };
}

// The width is a parameter because import rows are limited by the import budget and the other
// capped rows by the code budget.
Cap cap(const Config& c, Count line_length) {
  return Cap{.line_length = line_length, .settling = settling(c), .stranding = stranding(c)};
}

// The aligner instances, one per holder.

AlignSettings match_case_row(const Config& c) {
  // This row has no cap of its own. `AlignMatchCaseSettings` carries the line length, settling and
  // stranding next to it instead.
  return AlignSettings{.buffer = 1,
                       .cap = std::nullopt,
                       .max_shift = c.rules.align_match_case.max_shift,
                       .release_heads = false,
                       .strip_singleton = true};
}

// Used for the align-colons record, for `Reservations` and for reflow-collections. A change here
// reaches all three, which keeps the forecast of colon padding equal to the padding rule's own
// settings.
AlignSettings colons_row(const Config& c) {
  return AlignSettings{.buffer = 1,
                       .cap = cap(c, c.code_budget()),
                       .max_shift = c.rules.align_colons.max_shift,
                       .release_heads = false,
                       .strip_singleton = true};
}

// Turning docstring entries off is expressed as a shift of `NoShift`, not as a missing row, so the
// docstring and type rows exist in either case.
MaxShift docstring_entries_shift(const Config& c) {
  return c.rules.align_colons.align_docstring_entries ? c.rules.align_colons.max_shift : MaxShift::no_shift();
}

AlignSettings colons_docstring_row(const Config& c) {
  return AlignSettings{.buffer = 1,
                       .cap = std::nullopt,
                       .max_shift = docstring_entries_shift(c),
                       .release_heads = false,
                       .strip_singleton = true};
}

// Copies the docstring row and changes one switch. The type row therefore also follows
// `align_docstring_entries`: when that is false, its shift is `NoShift` too.
AlignSettings colons_type_row(const Config& c) {
  AlignSettings row = colons_docstring_row(c);
  row.strip_singleton = false;
  return row;
}

// Common shape of the equals, comparisons, comments and imports rows. They share a width cap and
// leave `strip_singleton` off, unlike the match-case and colons rows.
AlignSettings capped_row(const Config& c, Count buffer, Count line_length, MaxShift max_shift,
                         bool release_heads) {
  return AlignSettings{.buffer = buffer,
                       .cap = cap(c, line_length),
                       .max_shift = max_shift,
                       .release_heads = release_heads,
                       .strip_singleton = false};
}

// The only row that sets `release_heads`.
AlignSettings equals_row(const Config& c) {
  return capped_row(c, 1, c.code_budget(), c.rules.align_equals.max_shift, true);
}
AlignSettings comparisons_row(const Config& c) {
  return capped_row(c, 1, c.code_budget(), c.rules.align_comparisons.max_shift, false);
}
// The only row with a buffer of 2; the others use 1.
AlignSettings comments_row(const Config& c) {
  return capped_row(c, 2, c.code_budget(), c.rules.align_comments.max_shift, false);
}
// Measured against the import budget, which the configuration gives separately from the code
// budget.
AlignSettings imports_row(const Config& c) {
  return capped_row(c, 1, c.import_budget(), c.rules.align_imports.max_shift, false);
}

// `cap` is copied even when reflow-calls is off, so its presence does not show that the rule will
// run; `closes` does.
RejoinSettings rejoin(const Config& c) {
  return RejoinSettings{.cap = optional_count(c.rules.reflow_calls.max_args),
                        .closes = selected(c, RuleId::kReflowCalls),
                        .targets = {}};
}

OneRowSettings one_row(const Config& c) {
  const auto& collections = c.rules.reflow_collections;
  // Literals are expanded only if the rule is selected and its `explode` switch is on. The entry
  // limit below follows the same condition: a limit of 5 with `explode` off becomes an empty
  // optional, so a limit that will not be applied does not make two records differ.
  bool explodes = selected(c, RuleId::kReflowCollections) && collections.explode;
  return OneRowSettings{
      .code_line_length = c.code_budget(),
      .expands_literals = explodes,
      .keep_multiline_literals = collections.keep_multiline_literals,
      .max_dict_entries = explodes ? optional_count(collections.max_dict_entries) : std::nullopt,
      .rejoin = rejoin(c),
      .rewrites = {},
  };
}

Terms terms(const Config& c) {
  return Terms{.code_line_length = c.code_budget(),
               .max_params = optional_count(c.rules.reflow_signatures.max_params),
               .one_row = one_row(c)};
}

// The two sort switches are copied as configured, whether or not the rule is selected. With the
// rule off, `sort_dict_keys` can still be true, so code reading this record has to test `enabled`
// as well.
Reorders reorders(const Config& c) {
  return Reorders{.enabled = selected(c, RuleId::kAlphabetizeSiblings),
                  .sort_dict_keys = c.rules.alphabetize_siblings.sort_dict_keys,
                  .sort_dunder_lists = c.rules.alphabetize_siblings.sort_dunder_lists};
}

// Uses a specialisation that is defined further down. C++ requires an explicit specialisation to
// be declared before such a use, so its declaration has to come ahead of this function.
std::optional<BandConstantsSettings> bands(const Config& c) {
  return when(selected(c, RuleId::kBandConstants), settings_from_config<RuleId::kBandConstants>(c));
}

}  // namespace

// Without a configured target version the answer is false, which keeps version-dependent rewrites
// off. The minor version counts only when the majors are equal: for a minimum of 3.10, a target of
// 3.9 fails, 3.10 passes, and 4.0 passes through the first test although its minor is 0.
bool target_at_least(const Config& c, uint8_t major, uint8_t minor) {
  if (!c.target_version) return false;
  return c.target_version->major > major ||
         (c.target_version->major == major && c.target_version->minor >= minor);
}

// An empty `bands`, `colons`, `settings` or `sorts` means that the rule behind it is not selected.
// `fstrings` needs no optional because its record clears its own switches when prefer-fstring is
// off. `rule` names the aligner that `settings` belongs to, so the two must change together. The
// three specialisations called here must not ask for reservations themselves, or the calls would
// never end.
Reservations reservations_from_config(const Config& c) {
  return Reservations{
      .bands = bands(c),
      .colons = when(selected(c, RuleId::kAlignColons), colons_row(c)),
      .fstrings = settings_from_config<RuleId::kPreferFstring>(c),
      .one_row = one_row(c),
      .rule = RuleId::kAlignEquals,
      .settings = when(selected(c, RuleId::kAlignEquals), equals_row(c)),
      .sorts = when(selected(c, RuleId::kAlphabetizeSiblings),
                    settings_from_config<RuleId::kAlphabetizeSiblings>(c)),
      .stranding = stranding(c),
  };
}

// An empty member means that the later rule will not run. Both the import-pruning and the
// annotation rules embed this result, so they foresee the same folding.
Folds folds_from_config(const Config& c) {
  return Folds{
      .bands = bands(c),
      .reflow = when(selected(c, RuleId::kReflowImports), settings_from_config<RuleId::kReflowImports>(c))};
}

// Reports why a rule does nothing, or an empty optional if it is on. The selection is tested
// first, so a deselected reflow-collections is reported without a facet even when `explode` is
// false too. An unregistered id is a programming error and has no `Off` result.
std::optional<Off> rule_off_reason(const Config& c, std::string_view id) {
  std::optional<RuleId> rule = rules::find_rule_id(id);
  if (!rule) VELIN_UNREACHABLE("rule id must be registered");
  if (!c.rules.enabled(*rule)) return Off{.facet = std::nullopt, .rule = *rule};
  if (*rule == RuleId::kReflowCollections && !c.rules.reflow_collections.explode) {
    // `Off` holds a view, not a copy. A string literal lives as long as the program, so the view
    // stays valid wherever the record goes.
    return Off{.facet = "explode", .rule = RuleId::kReflowCollections};
  }
  return std::nullopt;
}

// Records without fields.
#define VELIN_EMPTY_FROM_CONFIG(Name) \
  template <>                         \
  Name##Settings settings_from_config<RuleId::k##Name>(const Config&) { return {}; }
// The name must fit both a record type and an enumerator: `StripNoneReturn` ties
// `StripNoneReturnSettings` to `kStripNoneReturn`. A rule that gains a field needs its own
// specialisation in place of its line here, and a field list in place of `VELIN_DEBUG_EMPTY`.
VELIN_EMPTY_FROM_CONFIG(StripNoneReturn)
VELIN_EMPTY_FROM_CONFIG(StripTrailingCommas)
VELIN_EMPTY_FROM_CONFIG(ShedRedundantBase)
VELIN_EMPTY_FROM_CONFIG(SimplifyComprehensions)
VELIN_EMPTY_FROM_CONFIG(FrameDocstrings)
VELIN_EMPTY_FROM_CONFIG(ExpandDocstrings)
VELIN_EMPTY_FROM_CONFIG(ShedSuperArgs)
VELIN_EMPTY_FROM_CONFIG(NormalizeCommentSpacing)
VELIN_EMPTY_FROM_CONFIG(StepNarration)
VELIN_EMPTY_FROM_CONFIG(UnsortedPositionals)
VELIN_EMPTY_FROM_CONFIG(SignatureAnnotations)
VELIN_EMPTY_FROM_CONFIG(RestatedTypes)
#undef VELIN_EMPTY_FROM_CONFIG

template <>
ShedBackslashContinuationsSettings settings_from_config<RuleId::kShedBackslashContinuations>(
    const Config& c) {
  return {.code_line_length = c.code_budget()};
}

template <>
NormalizeLiteralsSettings settings_from_config<RuleId::kNormalizeLiterals>(const Config& c) {
  const auto& keys = c.rules.normalize_literals;
  return {.unify_numerics = keys.unify_numerics,
          .unify_prefixes = keys.unify_prefixes,
          .unify_quotes = keys.unify_quotes};
}

// `sorts_definitions` combines the selection of alphabetize-siblings with its switch, so unlike
// the switches in `Reorders` it can be read on its own.
template <>
PruneInertImportsSettings settings_from_config<RuleId::kPruneInertImports>(const Config& c) {
  const auto& keys = c.rules.prune_inert_imports;
  return {.duplicates = keys.drop_duplicates,
          .folds = folds_from_config(c),
          .sorts_definitions =
              selected(c, RuleId::kAlphabetizeSiblings) && c.rules.alphabetize_siblings.sort_definitions,
          .target_version = c.target_version,
          .unreferenced = keys.drop_unreferenced};
}

template <>
ModernizeAnnotationsSettings settings_from_config<RuleId::kModernizeAnnotations>(const Config& c) {
  // Python accepts `list[int]` at run time from 3.9 and `int | None` from 3.10, so each switch
  // also needs its own minimum version. A target of 3.9 leaves generics on and unions off, and no
  // target turns both off.
  const auto& keys = c.rules.modernize_annotations;
  return {.folds = folds_from_config(c),
          .generics = keys.rewrite_generics && target_at_least(c, 3, 9),
          .unions = keys.rewrite_unions && target_at_least(c, 3, 10)};
}

template <>
NormalizeComparisonsSettings settings_from_config<RuleId::kNormalizeComparisons>(const Config& c) {
  const auto& keys = c.rules.normalize_comparisons;
  return {.identity = keys.rewrite_identity,
          .negation = keys.rewrite_negation,
          .operand_order = keys.rewrite_operand_order};
}

template <>
ReflowParenthesesSettings settings_from_config<RuleId::kReflowParentheses>(const Config& c) {
  return {.code_line_length = c.code_budget(),
          .reflows_calls = selected(c, RuleId::kReflowCalls),
          .reservations = reservations_from_config(c),
          .stranding = stranding(c)};
}

template <>
GroupImportsSettings settings_from_config<RuleId::kGroupImports>(const Config& c) {
  return {.first_party = c.imports.first_party};
}

// `reflow_calls` is filled in even when that rule is off; `rejoin.closes` tells whether it will
// run. The reservations inside `reflow_calls` and those held directly come from the same function
// and configuration, so they are equal.
template <>
StackMethodChainsSettings settings_from_config<RuleId::kStackMethodChains>(const Config& c) {
  const auto& keys = c.rules.stack_method_chains;
  return {.code_line_length = c.code_budget(),
          .fstrings = settings_from_config<RuleId::kPreferFstring>(c),
          .max_links = optional_count(keys.max_links),
          .max_shift = keys.max_shift,
          .reflow_calls = settings_from_config<RuleId::kReflowCalls>(c),
          .rejoin = rejoin(c),
          .reservations = reservations_from_config(c)};
}

// The f-string record and the one-row form are held directly and again inside `reservations`. Both
// copies must keep coming from the same helpers, or the rule would measure a line in two different
// ways.
template <>
ReflowCallsSettings settings_from_config<RuleId::kReflowCalls>(const Config& c) {
  return {.fstrings = settings_from_config<RuleId::kPreferFstring>(c),
          .one_row = one_row(c),
          .reorders = reorders(c),
          .reservations = reservations_from_config(c),
          .signatures = terms(c),
          .stranding = stranding(c)};
}

template <>
ReflowSignaturesSettings settings_from_config<RuleId::kReflowSignatures>(const Config& c) {
  return {.fstrings = settings_from_config<RuleId::kPreferFstring>(c),
          .reorders = reorders(c),
          .reservations = reservations_from_config(c),
          .stranding = stranding(c),
          .terms = terms(c)};
}

template <>
ReflowCollectionsSettings settings_from_config<RuleId::kReflowCollections>(const Config& c) {
  // `max_atomics` is a plain count, so a missing limit becomes the largest `Count`, which no
  // number of items can exceed. The other inline budgets stay optional instead.
  const auto& keys = c.rules.reflow_collections;
  return {.code_line_length = c.code_budget(),
          .colons = when(selected(c, RuleId::kAlignColons), colons_row(c)),
          .fstrings = settings_from_config<RuleId::kPreferFstring>(c),
          .max_atomics = keys.max_atomics.limit.value_or(std::numeric_limits<Count>::max()),
          .one_row = one_row(c),
          .reflow_calls = settings_from_config<RuleId::kReflowCalls>(c),
          .reorders = reorders(c),
          .reservations = reservations_from_config(c),
          .stranding = stranding(c),
          .wrap_dict_entries = keys.wrap_dict_entries};
}

template <>
PreferFstringSettings settings_from_config<RuleId::kPreferFstring>(const Config& c) {
  // F-strings exist from Python 3.6 on. The selection is part of the gate because other rules
  // embed this record directly and would otherwise foresee rewrites that do not happen. With a
  // target of 3.5, no target, or the rule off, both switches are false whatever the configuration
  // says.
  bool gate = selected(c, RuleId::kPreferFstring) && target_at_least(c, 3, 6);
  return {.code_line_length = c.code_budget(),
          .percent = c.rules.prefer_fstring.rewrite_percent && gate,
          .str_format = c.rules.prefer_fstring.rewrite_str_format && gate,
          .stranding = stranding(c)};
}

template <>
StackAdjacentStringsSettings settings_from_config<RuleId::kStackAdjacentStrings>(const Config& c) {
  return {.code_line_length = c.code_budget(), .reservations = reservations_from_config(c)};
}

template <>
AlignMatchCaseSettings settings_from_config<RuleId::kAlignMatchCase>(const Config& c) {
  return {.code_line_length = c.code_budget(),
          .reservations = reservations_from_config(c),
          .settings = match_case_row(c),
          .settling = settling(c),
          .stranding = stranding(c)};
}

template <>
ReflowImportsSettings settings_from_config<RuleId::kReflowImports>(const Config& c) {
  // `group_imports` reflects whether group-imports is selected, and `divides` also needs
  // space-statements. `sorts` is just a flag here, while `Reservations` holds the full
  // alphabetize-siblings record under that name.
  bool groups = selected(c, RuleId::kGroupImports);
  return {.align_settings = when(selected(c, RuleId::kAlignImports), imports_row(c)),
          .bands = bands(c),
          .divides = groups && selected(c, RuleId::kSpaceStatements),
          .first_party = c.imports.first_party,
          .group_imports = groups,
          .import_line_length = c.import_budget(),
          .merge_members = c.rules.reflow_imports.merge_members,
          .sorts = selected(c, RuleId::kAlphabetizeSiblings),
          .split_multi_module = c.rules.reflow_imports.split_multi_module,
          .stranding = stranding(c)};
}

// `group_imports` comes from the rule selection, not from this rule's own keys, so switching
// group-imports on or off changes this record and the records that embed it.
template <>
BandConstantsSettings settings_from_config<RuleId::kBandConstants>(const Config& c) {
  const auto& keys = c.rules.band_constants;
  return {.code_width = c.code_budget(),
          .first_party = c.imports.first_party,
          .group_imports = selected(c, RuleId::kGroupImports),
          .group_subcategories = keys.group_subcategories,
          .max_tiers = optional_count(keys.max_tiers),
          .target_version = c.target_version};
}

template <>
AlphabetizeSiblingsSettings settings_from_config<RuleId::kAlphabetizeSiblings>(const Config& c) {
  const auto& keys = c.rules.alphabetize_siblings;
  return {.code_width = c.code_budget(),
          .first_party = c.imports.first_party,
          .group_imports = selected(c, RuleId::kGroupImports),
          .group_methods = keys.group_methods,
          .sort_definitions = keys.sort_definitions,
          .sort_dict_keys = keys.sort_dict_keys,
          .sort_docstring_entries = keys.sort_docstring_entries,
          .sort_dunder_lists = keys.sort_dunder_lists};
}

template <>
SpaceStatementsSettings settings_from_config<RuleId::kSpaceStatements>(const Config& c) {
  return {.first_party = c.imports.first_party, .group_imports = selected(c, RuleId::kGroupImports)};
}

// The row is present even when align-imports is off, because this is the rule's own record.
// `ReflowImportsSettings` wraps the same row in an optional to show whether the padding will
// follow.
template <>
AlignImportsSettings settings_from_config<RuleId::kAlignImports>(const Config& c) {
  return {.settings = imports_row(c), .stranding = stranding(c)};
}

// The code row is capped at the code budget; the docstring and type rows have no cap and differ
// from each other only in `strip_singleton`.
template <>
AlignColonsSettings settings_from_config<RuleId::kAlignColons>(const Config& c) {
  return {.docstring_settings = colons_docstring_row(c),
          .reservations = reservations_from_config(c),
          .settings = colons_row(c),
          .stranding = stranding(c),
          .type_settings = colons_type_row(c)};
}

template <>
WrapDocstringsSettings settings_from_config<RuleId::kWrapDocstrings>(const Config& c) {
  return {.description_width = c.docstring_budget(),
          .section_width = c.structured_docstring_budget(),
          .stranding = stranding(c)};
}

template <>
AlignEqualsSettings settings_from_config<RuleId::kAlignEquals>(const Config& c) {
  return {.settings = equals_row(c), .stranding = stranding(c)};
}

template <>
AlignComparisonsSettings settings_from_config<RuleId::kAlignComparisons>(const Config& c) {
  return {.settings = comparisons_row(c), .stranding = stranding(c)};
}

// Ignores the configuration: this is the stripping rule's own record, so stripping is on by
// definition. Other records use `stranding(c)`, which gives the same value once the rule is
// selected.
template <>
StripStrandedPaddingSettings settings_from_config<RuleId::kStripStrandedPadding>(const Config&) {
  return {.stranding = Stranding{.enabled = true}};
}

template <>
AlignCommentsSettings settings_from_config<RuleId::kAlignComments>(const Config& c) {
  return {.settings = comments_row(c), .stranding = stranding(c)};
}

template <>
BareImportsSettings settings_from_config<RuleId::kBareImports>(const Config& c) {
  const auto& keys = c.rules.bare_imports;
  return {.allow = name_set(keys.allow),
          .exempt_aliased = keys.exempt_aliased,
          .max_attributes = keys.max_attributes};
}

template <>
MiscasedConstantsSettings settings_from_config<RuleId::kMiscasedConstants>(const Config& c) {
  return {.allow_pattern = c.rules.miscased_constants.allow_pattern};
}

template <>
ReassignedConstantsSettings settings_from_config<RuleId::kReassignedConstants>(const Config& c) {
  return {.allow = name_set(c.rules.reassigned_constants.allow)};
}

template <>
InlinableBindingsSettings settings_from_config<RuleId::kInlinableBindings>(const Config& c) {
  return {.allow_pattern = c.rules.inlinable_bindings.allow_pattern, .code_line_length = c.code_budget()};
}

// Embeds the complete records of the signature, method-chain and docstring rules, so a change to
// the settings of one of those also makes this record compare unequal.
template <>
LineOverflowSettings settings_from_config<RuleId::kLineOverflow>(const Config& c) {
  std::vector<Off> off;
  for (RuleId id : rules::all_rule_ids()) {
    // The id is turned into text and looked up again because `rule_off_reason` takes the text
    // form. The entries keep the order of `all_rule_ids()`, and that order matters when two
    // records are compared.
    if (std::optional<Off> reason = rule_off_reason(c, rules::rule_id_text(id))) off.push_back(*reason);
  }
  // Depends on the `split_multi_module` switch alone. If reflow-imports itself is deselected while
  // the switch is on, this stays empty and the rule appears in `off` instead.
  return {.bare_imports_off = when(!c.rules.reflow_imports.split_multi_module,
                                   Off{.facet = "split-multi-module", .rule = RuleId::kReflowImports}),
          .code_line_length = c.code_budget(),
          .import_line_length = c.import_budget(),
          .off = std::move(off),
          .signatures = settings_from_config<RuleId::kReflowSignatures>(c),
          .stack_method_chains = settings_from_config<RuleId::kStackMethodChains>(c),
          .suggest_string_splits = c.rules.line_overflow.suggest_string_splits,
          .wrap_docstrings = settings_from_config<RuleId::kWrapDocstrings>(c)};
}

}  // namespace velin::rules
