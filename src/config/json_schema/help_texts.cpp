// The help texts of the configuration: the "description" of every documented key and table.
// Lines end in "\n" inside a text; the last line has none. Rows are sorted by table, then key.
#include "config/json_schema/help_texts.h"

#include <algorithm>

namespace velin::config::json_schema {
namespace {

// Shared by the two alignment tables, whose `max-shift` means the same thing in both.
constexpr std::string_view kAlignMaxShift =
    "How far apart the widest and narrowest rows of a run may be for the\n"
    "run to still align on one column. A positive `N` caps that gap, `0`\n"
    "forbids any padding so every row sits flush, and `false` removes the\n"
    "cap so a run of any width aligns on one column. A row marked\n"
    "`# velin: skip` stays out of its group.";

constexpr HelpText kHelpTexts[] = {
    {"AlignColonsConfig", "",
     "Configuration for the `align-colons` rule."},
    {"AlignColonsConfig", "align-docstring-entries",
     "Pads the space before the `:` of each docstring `name: description`\n"
     "entry so a run shares one column, and the space before each\n"
     "parenthesized type so the types share a second column. `false`\n"
     "removes that padding, including any the source already carries, and\n"
     "leaves each `(` one space past its name and each `:` flush against the\n"
     "name or the closing paren, while dicts, annotations, and parameters\n"
     "still align."},
    {"AlignColonsConfig", "max-shift",
     kAlignMaxShift},
    {"AlignmentConfig", "",
     "Configuration for the alignment rules whose only facets are\n"
     "`enabled` and `max-shift`."},
    {"AlignmentConfig", "max-shift",
     kAlignMaxShift},
    {"AlphabetizeSiblingsConfig", "",
     "Configuration for the `alphabetize-siblings` rule, each facet gating one\n"
     "sort pass and defaulting `true`."},
    {"AlphabetizeSiblingsConfig", "group-methods",
     "Groups methods into dunders, properties, privates, and publics\n"
     "before sorting within each group. `false` sorts methods by plain\n"
     "name alone."},
    {"AlphabetizeSiblingsConfig", "sort-definitions",
     "Sorts class and function definitions alphabetically, keeping each\n"
     "below any sibling it names at evaluation time. `false` keeps\n"
     "definitions in source order while everything else still sorts."},
    {"AlphabetizeSiblingsConfig", "sort-dict-keys",
     "Sorts the entries of a dict literal looked up in place and then\n"
     "dropped (`{...}[key]`), string keys only, scalar values before\n"
     "collection values and alphabetical by key within each. Any other\n"
     "dict keeps its order, which iteration, `.items()`, and `**`\n"
     "unpacking all follow; `false` keeps every order as written."},
    {"AlphabetizeSiblingsConfig", "sort-docstring-entries",
     "Sorts the `name: description` entries of a Title-case-headed\n"
     "docstring section, parameter entries in the signature's order as\n"
     "the rule leaves it and every other entry alphabetical below them.\n"
     "`false` keeps the entries in the order written while everything\n"
     "else still sorts."},
    {"AlphabetizeSiblingsConfig", "sort-dunder-lists",
     "Sorts the string items inside `__all__`; `__slots__` keeps its\n"
     "order. `false` keeps the order written, for a hand-ordered public\n"
     "API."},
    {"BandConstantsConfig", "",
     "Configuration for the `band-constants` rule."},
    {"BandConstantsConfig", "group-subcategories",
     "Clusters each band by subcategory, the type aliases first, then\n"
     "the `SCREAMING_CASE` constants, then the remaining module state,\n"
     "before sorting by name within each. `false` sorts by tier and\n"
     "name alone."},
    {"BandConstantsConfig", "max-tiers",
     "Caps how many evaluation tiers get their own blank-line-separated\n"
     "sub-band, merging every deeper tier into the last. `1` keeps the\n"
     "whole band together and `false` gives every tier its own sub-band."},
    {"BareImportsConfig", "",
     "Configuration for the `bare-imports` rule."},
    {"BareImportsConfig", "allow",
     "Modules whose bare `import` form is kept whatever their attribute\n"
     "count."},
    {"BareImportsConfig", "exempt-aliased",
     "Exempts every aliased bare import (`import x as y`) from the rule."},
    {"BareImportsConfig", "max-attributes",
     "The number of distinct attributes at or below which an unaliased\n"
     "bare import is reported."},
    {"CacheConfig", "",
     "Cache settings parsed from `[tool.velin.cache]`."},
    {"CacheConfig", "enabled",
     "Turns the cache on or off."},
    {"CacheConfig", "max-entries",
     "The entry count LRU eviction reduces the cache directory to."},
    {"CacheConfig", "max-size-mib",
     "The size in MiB LRU eviction reduces the cache directory to."},
    {"Config", "",
     "The resolved `velin` configuration, read from a `velin.toml` or\n"
     "`.config/velin.toml` document root, or a `pyproject.toml`\n"
     "`[tool.velin]` table.\n"
     "\n"
     "`code_line_length` defaults to `Some(88)`. `docstring_line_length`\n"
     "defaults to `Some(76)`. `import_line_length` defaults to `Some(120)`,\n"
     "falling back to `code_line_length` when `false`.\n"
     "`docstring_structured_policy` defaults to `CodeLineLength`.\n"
     "`imports.first_party` defaults to empty. `report_unstable_output`\n"
     "defaults to `true`. `target_version` defaults to `None`. Per-rule\n"
     "settings live under `rules`."},
    {"Config", "code-line-length",
     "The line budget every width-aware rule fits within."},
    {"Config", "docstring-line-length",
     "The description-text budget for `wrap-docstrings`."},
    {"Config", "docstring-structured-policy",
     "The budget structured docstring sections wrap to."},
    {"Config", "import-line-length",
     "The import-wrap budget for `reflow-imports`, falling back to\n"
     "`code-line-length` when `false`."},
    {"Config", "report-unstable-output",
     "Reports a rewrite a second run would change again as a defect in\n"
     "Velin, naming the smallest reproducing rule subset and the command\n"
     "that replays it. `false` writes the rewrite with no notice and\n"
     "governs the notice alone, so `check --validate` still runs its\n"
     "settle check."},
    {"Config", "target-version",
     "The Python runtime the project ships to, read by the\n"
     "version-gated rules."},
    {"DocstringStructuredPolicy", "",
     "Which budget structured docstring sections wrap to.\n"
     "\n"
     "`CodeLineLength` reuses `Config::code_line_length`.\n"
     "`DocstringLineLength` reuses `Config::docstring_line_length`."},
    {"ImportsConfig", "",
     "Settings parsed from `[tool.velin.imports]`."},
    {"ImportsConfig", "first-party",
     "Root package names whose imports sort into the local-package\n"
     "group."},
    {"InlinableBindingsConfig", "",
     "Configuration for the `inlinable-bindings` rule."},
    {"InlinableBindingsConfig", "allow-pattern",
     "Binding names exempted from the lint, a glob matched against the\n"
     "whole name."},
    {"LineOverflowConfig", "",
     "Configuration for the `line-overflow` rule."},
    {"LineOverflowConfig", "suggest-string-splits",
     "Suggests the parenthesized adjacent-literal form for an over-budget\n"
     "line whose overflow sits inside one string literal containing\n"
     "whitespace, as a display-only fix `velin format` never writes.\n"
     "`false` reports the overflow alone."},
    {"MiscasedConstantsConfig", "",
     "Configuration for the `miscased-constants` rule."},
    {"MiscasedConstantsConfig", "allow-pattern",
     "Constant names exempted from the lint, a glob matched against\n"
     "the whole name, such as old-style bare aliases."},
    {"ModernizeAnnotationsConfig", "",
     "Configuration for the `modernize-annotations` rule, each facet\n"
     "gating one rewrite and defaulting `true`."},
    {"ModernizeAnnotationsConfig", "rewrite-generics",
     "Converts a `typing` generic to the builtin PEP 585 gave it, so\n"
     "`List[int]` reads as `list[int]`. Runs on `target-version` 3.9\n"
     "and higher, and `false` leaves every `typing` generic in place."},
    {"ModernizeAnnotationsConfig", "rewrite-unions",
     "Rewrites `Optional[X]` and `Union[X, Y]` to the PEP 604 `X | None`\n"
     "and `X | Y` forms. Runs on `target-version` 3.10 and higher, and\n"
     "`false` leaves every legacy union in place."},
    {"NormalizeComparisonsConfig", "",
     "Configuration for the `normalize-comparisons` rule, each facet\n"
     "gating one rewrite and defaulting `true`."},
    {"NormalizeComparisonsConfig", "rewrite-identity",
     "Flags a `==` or `!=` test against `None` with `is` or `is not` as\n"
     "an unsafe fix that `format` never applies, and a test against\n"
     "`True` or `False` without a fix. `false` leaves every singleton\n"
     "comparison unreported."},
    {"NormalizeComparisonsConfig", "rewrite-negation",
     "Folds a leading `not` into the `in` or `is` it negates, so\n"
     "`not a in b` reads `a not in b`. `false` keeps the outer `not`."},
    {"NormalizeComparisonsConfig", "rewrite-operand-order",
     "Swaps the operands of a comparison whose literal side comes first,\n"
     "so `42 == n` reads `n == 42`. `false` keeps the operand order as\n"
     "written."},
    {"NormalizeLiteralsConfig", "",
     "Configuration for the `normalize-literals` rule, each facet gating\n"
     "one spelling axis and defaulting `true`."},
    {"NormalizeLiteralsConfig", "unify-numerics",
     "Uppercases hex digits and lowercases the `0x`, `0o`, and `0b`\n"
     "radix markers, the `e` exponent, and the `j` suffix. `false`\n"
     "keeps every numeric literal spelled as written."},
    {"NormalizeLiteralsConfig", "unify-prefixes",
     "Lowercases a string prefix and drops the no-op `u`. `false`\n"
     "keeps the prefix cased and ordered as written."},
    {"NormalizeLiteralsConfig", "unify-quotes",
     "Rewrites a non-docstring string to `\"` quotes, using `'` only where\n"
     "that avoids an escape, and removes a backslash the chosen quote\n"
     "makes unnecessary. `false` keeps the literal as written."},
    {"PreferFstringConfig", "",
     "Configuration for the `prefer-fstring` rule, each facet gating one\n"
     "rewrite and defaulting `true`."},
    {"PreferFstringConfig", "rewrite-percent",
     "Converts printf-style `%` interpolation to an f-string, so\n"
     "`\"%s=%s\" % (k, v)` reads as `f\"{k!s}={v!s}\"`. `false` leaves every\n"
     "`%` template in place."},
    {"PreferFstringConfig", "rewrite-str-format",
     "Converts a `str.format()` call to an f-string, so\n"
     "`\"{}={}\".format(k, v)` reads as `f\"{k}={v}\"`. `false` leaves\n"
     "every `str.format()` call in place."},
    {"PruneInertImportsConfig", "",
     "Configuration for the `prune-inert-imports` rule, each facet gating\n"
     "one prune and defaulting `true`."},
    {"PruneInertImportsConfig", "drop-duplicates",
     "Drops an import rebinding a name an earlier import already bound\n"
     "to the same source. `false` keeps every repeat."},
    {"PruneInertImportsConfig", "drop-unreferenced",
     "Reports an import binding a name nothing references, unless the\n"
     "binding is marked for re-export or read by a `del`, a quoted\n"
     "annotation, a type comment or a doctest, with its deletion as an\n"
     "unsafe fix: other modules may read the name, and the import may\n"
     "run code the program needs, so `format` keeps it. `false` reports\n"
     "none."},
    {"ReassignedConstantsConfig", "",
     "Configuration for the `reassigned-constants` rule."},
    {"ReassignedConstantsConfig", "allow",
     "Module-level names exempted from the lint."},
    {"ReflowCallsConfig", "",
     "Configuration for the `reflow-calls` rule."},
    {"ReflowCallsConfig", "max-args",
     "Explodes a call whose every argument can be written as a keyword\n"
     "to one `name=value` per line once its argument count exceeds the\n"
     "cap. `false` turns the count trigger off and leaves only the\n"
     "`code-line-length` budget."},
    {"ReflowCollectionsConfig", "",
     "Configuration for the `reflow-collections` rule, each facet gating\n"
     "one shape decision and defaulting `true`."},
    {"ReflowCollectionsConfig", "explode",
     "Explodes a collection that overflows the line budget or exceeds its\n"
     "entry cap to one entry per line. `false` turns every explosion off,\n"
     "leaving the count cap with no effect."},
    {"ReflowCollectionsConfig", "keep-multiline-literals",
     "Keeps a literal the author wrote as a bracketed column of two or\n"
     "more entries, one per line. `false` joins one back onto a single\n"
     "line where it fits the budget, and any other multi-line layout\n"
     "rejoins either way."},
    {"ReflowCollectionsConfig", "max-atomics",
     "Caps how many atomic entries, meaning ints, floats, strings, and\n"
     "single names, one packed row of an expanded collection carries.\n"
     "`false` removes the cap and packs each row by width alone."},
    {"ReflowCollectionsConfig", "max-dict-entries",
     "Expands a dict once its entry count exceeds the cap, whatever its\n"
     "width. `false` disables the count trigger."},
    {"ReflowCollectionsConfig", "wrap-dict-entries",
     "Breaks an over-wide `key: value` at its `:` and hangs the value\n"
     "beneath. `false` leaves the oversized entry on one line."},
    {"ReflowImportsConfig", "",
     "Configuration for the `reflow-imports` rule, each facet gating one\n"
     "statement move and defaulting `true`."},
    {"ReflowImportsConfig", "merge-members",
     "Merges repeated `from <module> import …` statements into one\n"
     "statement naming each member once, in the order\n"
     "`alphabetize-siblings` gives them. `false` keeps each statement as\n"
     "written."},
    {"ReflowImportsConfig", "split-multi-module",
     "Breaks a comma-joined `import a, b` into one `import` statement\n"
     "per module. `false` keeps the comma-joined form."},
    {"ReflowSignaturesConfig", "",
     "Configuration for the `reflow-signatures` rule."},
    {"ReflowSignaturesConfig", "max-params",
     "Explodes a signature to one parameter per line once its parameter\n"
     "count exceeds the cap. `false` turns the count trigger off and\n"
     "leaves only the `code-line-length` budget."},
    {"RuleConfigs", "",
     "Per-rule configuration under `[tool.velin.rules]`."},
    {"StackMethodChainsConfig", "",
     "Configuration for the `stack-method-chains` rule."},
    {"StackMethodChainsConfig", "max-links",
     "Breaks a method chain to one link per line once its link count\n"
     "exceeds the cap. `false` turns the count trigger off and leaves\n"
     "only the `code-line-length` budget."},
    {"StackMethodChainsConfig", "max-shift",
     "How far past the broken chain's indent a hanging link's dot column\n"
     "may sit. A receiver wider than that takes the full split instead,\n"
     "standing alone with every link flush beneath it. `0` always takes\n"
     "the full split, and `false` lifts the cap so every chain hangs."},
    {"ToggleOnly", "",
     "Sub-table shape for rules whose only facet is `enabled`."},
    {"ToggleOnly", "enabled",
     "Turns the rule on or off."},
};

}  // namespace

std::span<const HelpText> help_texts() { return kHelpTexts; }

std::optional<std::string_view> help_text(std::string_view table, std::string_view key) {
  const auto* row = std::find_if(std::begin(kHelpTexts), std::end(kHelpTexts), [&](const HelpText& h) {
    return h.table == table && h.key == key;
  });
  if (row == std::end(kHelpTexts)) return std::nullopt;
  return row->text;
}

}  // namespace velin::config::json_schema
