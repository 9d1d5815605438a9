/*
 * Pins how a Config, together with the select and ignore lists, becomes the settings record of
 * each rule. Nearly every case goes through derive, which first resolves the selection and then
 * reads one rule's record from the resulting config. Many values are shared between records, so
 * the cases often follow one value into nested records to show that the holders agree. The
 * expected numbers are the defaults of the configuration, and changing a default is meant to show
 * up here. Only one case builds a real pipeline, to compare the rules in it with the records
 * derived from the same config.
 */
#include <limits>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "rule_base/settings_from_config.h"
#include "rules/all/factory.h"

namespace velin::pipeline {
namespace {

using namespace velin::rules;

using config::Config;
using config::MaxShift;
using config::PythonVersion;
using Ids = std::vector<std::string>;

/// The record of rule `Id` as `build_pipeline` would derive it under the selection.
template <RuleId Id>
RuleSettings<Id> derive(const Config& config, const Ids& select = {}, const Ids& ignore = {}) {
  // The selection is applied before the record is read, since fields of one record can depend on
  // whether another rule is selected. Empty lists leave the default selection; a non-empty select
  // narrows it to the rules named.
  return settings_from_config<Id>(effective_selection(config, select, ignore));
}

Config with_target(std::optional<PythonVersion> version) {
  Config config;
  // An empty version means the target is unset, which the version gates below treat as too old for
  // any rewrite.
  config.target_version = version;
  return config;
}

TEST(SettingsEquality, FieldWise) {
  EXPECT_EQ(derive<RuleId::kReflowCalls>(Config{}), derive<RuleId::kReflowCalls>(Config{}));
  Config other;
  other.rules.reflow_calls.max_args = config::InlineBudget::none();
  EXPECT_NE(derive<RuleId::kReflowCalls>(Config{}), derive<RuleId::kReflowCalls>(other));
  EXPECT_EQ(AlignEqualsSettings{}, AlignEqualsSettings{});
  EXPECT_NE((AlignEqualsSettings{.settings = {.buffer = 1}}), (AlignEqualsSettings{.settings = {.buffer = 2}}));
  // Both name the same rule and differ in the facet alone, so equality has to look at the facet
  // too.
  EXPECT_NE((Off{.facet = "explode", .rule = RuleId::kReflowCollections}),
            (Off{.facet = std::nullopt, .rule = RuleId::kReflowCollections}));
  // The pattern is parsed twice on purpose: two separately built patterns from the same text have
  // to compare equal. Dereferencing needs the parse to succeed, which this literal does.
  MiscasedConstantsSettings a{.allow_pattern = *config::AllowPattern::parse("A*")};
  MiscasedConstantsSettings b{.allow_pattern = *config::AllowPattern::parse("A*")};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, MiscasedConstantsSettings{});
}

TEST(SettingsEquality, ReservationsAreEqualForEveryHolder) {
  Config config;
  // Resolved once and used for the reference and for each holder, so a difference can only come
  // from how a record is filled.
  Config working = effective_selection(config, {}, {});
  Reservations reservations = reservations_from_config(working);
  EXPECT_EQ(settings_from_config<RuleId::kReflowParentheses>(working).reservations, reservations);
  EXPECT_EQ(settings_from_config<RuleId::kAlignColons>(working).reservations, reservations);
  // This record has its reservations one level down, inside the stack-method-chains record it
  // carries.
  EXPECT_EQ(settings_from_config<RuleId::kLineOverflow>(working).stack_method_chains.reservations, reservations);
}

TEST(SharedSettings, Defaults) {
  Config config;
  ReflowCollectionsSettings collections = derive<RuleId::kReflowCollections>(config);
  EXPECT_EQ(collections.max_atomics, 8u);
  // No target version is set, so both f-string rewrites are off although the rule itself is
  // selected by default. The same holds for generics and unions further down.
  EXPECT_FALSE(collections.fstrings.percent);
  EXPECT_FALSE(collections.fstrings.str_format);
  EXPECT_TRUE(collections.one_row.expands_literals);
  EXPECT_EQ(collections.one_row.max_dict_entries, 3u);
  EXPECT_EQ(collections.one_row.rejoin, (RejoinSettings{.cap = 3, .closes = true}));
  // Asserted, because the next line dereferences the optional.
  ASSERT_TRUE(collections.colons.has_value());
  EXPECT_EQ(collections.colons->cap->line_length, 88u);
  ModernizeAnnotationsSettings modernize = derive<RuleId::kModernizeAnnotations>(config);
  EXPECT_FALSE(modernize.generics);
  EXPECT_FALSE(modernize.unions);
  EXPECT_TRUE(modernize.folds.reflow.has_value());
  EXPECT_TRUE(modernize.folds.bands.has_value());
  WrapDocstringsSettings wrap = derive<RuleId::kWrapDocstrings>(config);
  // The two widths differ by default; the docstring policy case further down sets both to one
  // value.
  EXPECT_EQ(wrap.section_width, 88u);
  EXPECT_EQ(wrap.description_width, 76u);
  Reservations reservations = reservations_from_config(effective_selection(config, {}, {}));
  EXPECT_TRUE(reservations.bands && reservations.colons && reservations.settings && reservations.sorts);
  EXPECT_TRUE(reservations.stranding.enabled);
  // The alignment settings name the two comment rules here because both are selected; a selection
  // without them leaves both fields empty, as the debug string at the end shows.
  EXPECT_EQ(reservations.settings->cap->settling,
            (Settling{.gap = RuleId::kAlignComments, .opener = RuleId::kNormalizeCommentSpacing}));
}

TEST(SharedSettings, FstringGate) {
  struct Case {
    std::string name;
    std::optional<PythonVersion> target;
    Ids ignore;
    bool expected;
  };
  // f-strings exist since Python 3.6, hence the step between 3.5 and 3.6. Version 4.0 passes
  // because the major number is compared first, so its minor 0 is not held against the 6. The last
  // row has a version that is new enough and is stopped by the ignored rule alone.
  const Case cases[] = {
      {"unset", std::nullopt, {}, false},
      {"3.5", PythonVersion{3, 5}, {}, false},
      {"3.6", PythonVersion{3, 6}, {}, true},
      {"4.0", PythonVersion{4, 0}, {}, true},
      {"3.12 with prefer-fstring ignored", PythonVersion{3, 12}, {"prefer-fstring"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config = with_target(c.target);
    // Derived even when the rule is ignored: the record still exists, with both flags off.
    PreferFstringSettings expected_flags = derive<RuleId::kPreferFstring>(config, {}, c.ignore);
    EXPECT_EQ(expected_flags.percent, c.expected);
    EXPECT_EQ(expected_flags.str_format, c.expected);
    ReflowCallsSettings calls = derive<RuleId::kReflowCalls>(config, {}, c.ignore);
    EXPECT_EQ(calls.fstrings.percent, c.expected);
    // The same flags are copied into nested records, here the reservations and below the calls
    // record inside the chains record. A holder left behind would rewrite strings under another
    // rule's name.
    EXPECT_EQ(calls.reservations.fstrings.str_format, c.expected);
    StackMethodChainsSettings chains = derive<RuleId::kStackMethodChains>(config, {}, c.ignore);
    EXPECT_EQ(chains.reflow_calls.fstrings.percent, c.expected);
  }
  Config config = with_target(PythonVersion{3, 12});
  // Turns off one of two flags under a version that allows both, so the flags are independent once
  // the gate is open.
  config.rules.prefer_fstring.rewrite_percent = false;
  PreferFstringSettings record = derive<RuleId::kPreferFstring>(config);
  EXPECT_FALSE(record.percent);
  EXPECT_TRUE(record.str_format);
}

TEST(SharedSettings, AnnotationVersionGates) {
  struct Case {
    std::string name;
    std::optional<PythonVersion> target;
    bool generics;
    bool unions;
  };
  // Built-in generics such as list[int] came with Python 3.9 and unions written X | Y with 3.10,
  // so the 3.9 row has only the first. The 3.10 row also shows that the minor is compared as a
  // number, where 10 is above 9.
  const Case cases[] = {
      {"unset", std::nullopt, false, false},
      {"2.7", PythonVersion{2, 7}, false, false},
      {"3.9", PythonVersion{3, 9}, true, false},
      {"3.10", PythonVersion{3, 10}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModernizeAnnotationsSettings record = derive<RuleId::kModernizeAnnotations>(with_target(c.target));
    EXPECT_EQ(record.generics, c.generics);
    EXPECT_EQ(record.unions, c.unions);
  }
}

TEST(SharedSettings, CountsAndShifts) {
  Config config;
  config.rules.reflow_calls.max_args = config::InlineBudget::none();
  config.rules.reflow_collections.max_atomics = config::InlineBudget::none();
  config.import_line_length = config::InlineBudget::none();
  config.code_line_length = 100;
  config.rules.align_colons.align_docstring_entries = false;
  config.rules.align_colons.max_shift = MaxShift::unlimited();
  ReflowCollectionsSettings collections = derive<RuleId::kReflowCollections>(config);
  // An absent budget takes two forms: as a plain count it becomes the largest Count, so that no
  // number of items exceeds it, and as a rejoin cap it becomes an empty optional.
  EXPECT_EQ(collections.max_atomics, std::numeric_limits<Count>::max());
  EXPECT_EQ(collections.one_row.rejoin.cap, std::nullopt);
  EXPECT_TRUE(collections.one_row.rejoin.closes);
  EXPECT_EQ(derive<RuleId::kStackMethodChains>(config).rejoin.cap, std::nullopt);
  // With no import line length of its own, the import width falls back to the code line length of
  // 100 set above instead of the default 120.
  EXPECT_EQ(derive<RuleId::kAlignImports>(config).settings.cap->line_length, 100u);
  EXPECT_EQ(derive<RuleId::kReflowImports>(config).import_line_length, 100u);
  AlignColonsSettings colons = derive<RuleId::kAlignColons>(config);
  EXPECT_EQ(colons.settings.max_shift, MaxShift::unlimited());
  // Docstring entries are not aligned here, so the unlimited shift set above reaches the main
  // settings only. The docstring and type records both stay at no shift and still differ in
  // strip_singleton.
  EXPECT_EQ(colons.docstring_settings.max_shift, MaxShift::no_shift());
  EXPECT_EQ(colons.type_settings.max_shift, MaxShift::no_shift());
  EXPECT_TRUE(colons.docstring_settings.strip_singleton);
  EXPECT_FALSE(colons.type_settings.strip_singleton);
}

TEST(SharedSettings, ExplodeAndCollectionsSelection) {
  struct Case {
    std::string name;
    bool explode;
    Ids ignore;
  };
  // Two separate ways to lose the exploding of literals, by the option and by ignoring the rule
  // that owns it, have to give the same one-row settings.
  for (const Case& c : {Case{"explode false", false, {}}, Case{"collections ignored", true, {"reflow-collections"}}}) {
    SCOPED_TRACE(c.name);
    Config config;
    config.rules.reflow_collections.explode = c.explode;
    // Set in both cases, so the last check of the inner loop follows from this line and not from
    // the case's own switch.
    config.rules.reflow_collections.keep_multiline_literals = false;
    ReflowCallsSettings calls = derive<RuleId::kReflowCalls>(config, {}, c.ignore);
    // The three copies inside one calls record are checked alike: its own, the one for signatures
    // and the one in the reservations.
    for (const OneRowSettings* one_row : {&calls.one_row, &calls.signatures.one_row, &calls.reservations.one_row}) {
      EXPECT_FALSE(one_row->expands_literals);
      // Empty, where the default selection has a limit of 3.
      EXPECT_EQ(one_row->max_dict_entries, std::nullopt);
      EXPECT_FALSE(one_row->keep_multiline_literals);
    }
  }
}

TEST(SharedSettings, StrandingFollowsStripStrandedPadding) {
  Config config;
  EXPECT_TRUE(derive<RuleId::kAlignEquals>(config).stranding.enabled);
  Ids ignore{"strip-stranded-padding"};
  EXPECT_FALSE(derive<RuleId::kAlignEquals>(config, {}, ignore).stranding.enabled);
  EXPECT_FALSE(derive<RuleId::kReflowCalls>(config, {}, ignore).reservations.fstrings.stranding.enabled);
  // The rule's own record stays enabled even when the rule is ignored; only the records of other
  // rules follow the selection.
  EXPECT_TRUE(derive<RuleId::kStripStrandedPadding>(config, {}, ignore).stranding.enabled);
  EXPECT_EQ(derive<RuleId::kAlignEquals>(config).stranding.rule, RuleId::kStripStrandedPadding);
}

TEST(LayoutSettings, DocstringPolicy) {
  Config config;
  config.docstring_structured_policy = config::DocstringStructuredPolicy::kDocstringLineLength;
  // With this policy both widths take the docstring line length, so neither keeps its default of
  // 88 or 76.
  config.docstring_line_length = 72;
  WrapDocstringsSettings wrap = derive<RuleId::kWrapDocstrings>(config);
  EXPECT_EQ(wrap.section_width, 72u);
  EXPECT_EQ(wrap.description_width, 72u);
}

TEST(LayoutSettings, LineOverflowCarriesUnselectedRecords) {
  Config config;
  config.rules.stack_method_chains.max_links = config::InlineBudget::of(5);
  Ids ignore{"stack-method-chains"};
  LineOverflowSettings overflow = derive<RuleId::kLineOverflow>(config, {}, ignore);
  // Both sides use the same ignore list. The overflow rule needs the layout settings of the
  // ignored rule, so the record is carried in full, with the configured 5 links, and the rule is
  // listed as off instead.
  EXPECT_EQ(overflow.stack_method_chains, derive<RuleId::kStackMethodChains>(config, {}, ignore));
  EXPECT_EQ(overflow.stack_method_chains.max_links, 5u);
  // An empty facet marks the whole rule as off, not one part of it.
  EXPECT_EQ(overflow.off, (std::vector<Off>{Off{std::nullopt, RuleId::kStackMethodChains}}));
  EXPECT_EQ(overflow.import_line_length, 120u);
  EXPECT_TRUE(overflow.suggest_string_splits);
}

TEST(ImportSettings, Defaults) {
  ReflowImportsSettings imports = derive<RuleId::kReflowImports>(Config{});
  EXPECT_TRUE(imports.divides);
  EXPECT_TRUE(imports.group_imports);
  EXPECT_TRUE(imports.sorts);
  ASSERT_TRUE(imports.align_settings.has_value());
  // Import rows use the import line length, 120 by default, and not the 88 of code.
  EXPECT_EQ(imports.align_settings->cap->line_length, 120u);
  EXPECT_TRUE(imports.bands.has_value());
}

TEST(ImportSettings, SelectionDependentFields) {
  // Ignoring the spacing rule clears divides and leaves grouping alone, so the two do not hang on
  // the same switch.
  ReflowImportsSettings without_spacing = derive<RuleId::kReflowImports>(Config{}, {}, {"space-statements"});
  EXPECT_FALSE(without_spacing.divides);
  EXPECT_TRUE(without_spacing.group_imports);

  Ids no_alphabetize{"alphabetize-siblings"};
  // One ignored rule reaches two records under different field names, sorts and sorts_definitions.
  EXPECT_FALSE(derive<RuleId::kReflowImports>(Config{}, {}, no_alphabetize).sorts);
  EXPECT_FALSE(derive<RuleId::kPruneInertImports>(Config{}, {}, no_alphabetize).sorts_definitions);
  EXPECT_TRUE(derive<RuleId::kPruneInertImports>(Config{}).sorts_definitions);

  Config config;
  // Disabling by option has to act like leaving the rule out of the selection: it is absent from
  // the built pipeline, and the import reflow record loses its alignment settings.
  config.rules.align_imports.enabled = false;
  Pipeline pipeline = build_pipeline(config, {}, {}, rules::all::factory());
  for (const auto& rule : pipeline.rules()) EXPECT_NE(rule->id(), RuleId::kAlignImports);
  EXPECT_FALSE(derive<RuleId::kReflowImports>(config).align_settings.has_value());
}

TEST(ImportSettings, AllowSetsMergeRepeats) {
  Config config;
  config.rules.bare_imports.allow = {"os", "sys", "os"};
  config.rules.reassigned_constants.allow = {"X", "X"};
  // The allow lists become sets, so repeats vanish and order has no effect on equality of records.
  EXPECT_EQ(derive<RuleId::kBareImports>(config).allow, (std::set<std::string>{"os", "sys"}));
  EXPECT_EQ(derive<RuleId::kReassignedConstants>(config).allow, (std::set<std::string>{"X"}));
  EXPECT_EQ(derive<RuleId::kBareImports>(config).max_attributes, 4u);
}

TEST(ImportSettings, FirstPartyKeepsOrderAndRepeats) {
  Config config;
  config.imports.first_party = {"b", "a", "b"};
  // Unlike the allow lists, this one stays a vector: the repeated b and the order b, a, b survive
  // unchanged.
  EXPECT_EQ(derive<RuleId::kGroupImports>(config).first_party, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(derive<RuleId::kSpaceStatements>(config).first_party, config.imports.first_party);
}

TEST(AlignSettingsRows, PerHolder) {
  Config config;
  AlignMatchCaseSettings match_case = derive<RuleId::kAlignMatchCase>(config);
  // Compared as a whole record, so a change to any one field fails here. The absent cap means this
  // alignment carries no line length.
  EXPECT_EQ(match_case.settings,
            (AlignSettings{.buffer = 1, .cap = std::nullopt, .max_shift = MaxShift::capped(16), .release_heads = false,
                           .strip_singleton = true}));
  AlignSettings comments = derive<RuleId::kAlignComments>(config).settings;
  // Two columns before a comment, where the match-case alignment above uses a buffer of one.
  EXPECT_EQ(comments.buffer, 2u);
  EXPECT_FALSE(comments.release_heads);
  EXPECT_TRUE(derive<RuleId::kAlignEquals>(config).settings.release_heads);
  EXPECT_FALSE(derive<RuleId::kAlignComparisons>(config).settings.release_heads);
}

TEST(AlignSettingsRows, DebugOfADefaultRecord) {
  // Selecting only align-equals leaves out the stranding and comment rules, which is why stranding
  // prints as disabled, in the cap and in the record itself, and both settling fields print as
  // None. The text spells out each field, so adding, renaming or reordering one means updating
  // this string.
  EXPECT_EQ(debug_string(derive<RuleId::kAlignEquals>(Config{}, {"align-equals"})),
            "AlignEqualsSettings { settings: Settings { buffer: 1, cap: Some(Cap { line_length: 88, settling: Settling { "
            "gap: None, opener: None }, stranding: Stranding { enabled: false, rule: strip-stranded-padding } }), "
            "max_shift: Cap(16), release_heads: true, strip_singleton: false }, stranding: Stranding { enabled: "
            "false, rule: strip-stranded-padding } }");
}

}  // namespace
}  // namespace velin::pipeline
