/*
 * Pins the exact text that debug_string yields for settings records and value types, in the
 * compact and the alternate style. Small records are compared whole. The large
 * LineOverflowSettings is checked by its opening and by passages searched for inside it, which
 * leaves most of its nested fields out of the comparison. Since the expected texts spell out
 * names, order and blanks, renaming or reordering a printed field means changing them too.
 */
#include "rule_base/debug_form.h"

#include <gtest/gtest.h>

#include "rule_base/rule_settings.h"
#include "rule_base/settings.h"

namespace velin::rules {
namespace {

// One value with a facet and one without, so the tests sharing them reach both the Some and the
// None branch of the optional form.
const Off kExplodeOff{.facet = "explode", .rule = RuleId::kReflowCollections};
const Off kCallsOff{.facet = std::nullopt, .rule = RuleId::kReflowCalls};

TEST(DebugForm, OffCompact) {
  EXPECT_EQ(debug_string(kExplodeOff), "Off { facet: Some(\"explode\"), rule: reflow-collections }");
  EXPECT_EQ(debug_string(kCallsOff), "Off { facet: None, rule: reflow-calls }");
}

TEST(DebugForm, OffAlternate) {
  // The quoted text sits eight blanks deep because padding is applied twice: once when Some( pads
  // its member, and again when the record pads the whole facet field.
  EXPECT_EQ(debug_string(kExplodeOff, true),
            "Off {\n"
            "    facet: Some(\n"
            "        \"explode\",\n"
            "    ),\n"
            "    rule: reflow-collections,\n"
            "}");
}

// DebugRecord writes the opening brace with the first field, so a form that adds no field gets
// neither brace, in either style.
TEST(DebugForm, EmptyRecordsPrintTheirNameAlone) {
  EXPECT_EQ(debug_string(StripNoneReturnSettings{}), "StripNoneReturnSettings");
  EXPECT_EQ(debug_string(RestatedTypesSettings{}, true), "RestatedTypesSettings");
}

TEST(DebugForm, AlignerRecordsPrintAsSettings) {
  // The aligner records print as Settings, not under their C++ type names.
  AlignSettings row{.buffer = 2, .cap = std::nullopt, .max_shift = config::MaxShift::unlimited()};
  EXPECT_EQ(debug_string(row),
            "Settings { buffer: 2, cap: None, max_shift: Unlimited, release_heads: false, strip_singleton: false }");
  RejoinSettings rejoin{.cap = 3, .closes = true};
  EXPECT_EQ(debug_string(rejoin), "Settings { cap: Some(3), closes: true, targets: None }");
  // A default record shows how each kind of absence prints: an unset optional as None, an empty
  // list as [].
  EXPECT_EQ(debug_string(OneRowSettings{}),
            "Settings { code_line_length: 0, expands_literals: false, keep_multiline_literals: false, "
            "max_dict_entries: None, rejoin: Settings { cap: None, closes: false, targets: None }, rewrites: [] }");
}

TEST(DebugForm, ValueTypes) {
  struct Case {
    std::string name;
    std::string actual;
    std::string expected;
  };
  // The set case lists b first but expects it last, because std::set iterates in sorted order. It
  // also checks that a quote inside a text is escaped.
  const Case cases[] = {
      {"cap", debug_string(config::MaxShift::capped(16)), "Cap(16)"},
      {"no shift", debug_string(config::MaxShift::no_shift()), "NoShift"},
      {"version", debug_string(config::PythonVersion{3, 9}), "PythonVersion { major: 3, minor: 9 }"},
      {"pattern", debug_string(config::AllowPattern::underscore_default()), "AllowPattern(\"_*\")"},
      {"pattern alternate", debug_string(config::AllowPattern::underscore_default(), true),
       "AllowPattern(\n    \"_*\",\n)"},
      {"stranding", debug_string(Stranding{.enabled = true}),
       "Stranding { enabled: true, rule: strip-stranded-padding }"},
      {"set", debug_string(ReassignedConstantsSettings{.allow = {"b", "a\"q"}}),
       "ReassignedConstantsSettings { allow: {\"a\\\"q\", \"b\"} }"},
      {"edit", debug_string(diagnostics::Edit::deletion(syntax::TextRange(2, 5))),
       "Edit { content: None, range: 2..5 }"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the trace names the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(DebugForm, ListsInBothForms) {
  LineOverflowSettings overflow{.bare_imports_off = Off{.facet = "split-multi-module", .rule = RuleId::kReflowImports},
                        .off = {kCallsOff, kExplodeOff}};
  std::string compact = debug_string(overflow);
  // The text is cut before the first code_line_length, which belongs to the outer record because
  // the Off printed ahead of it has no such field.
  EXPECT_EQ(compact.substr(0, compact.find(", code_line_length")),
            "LineOverflowSettings { bare_imports_off: Some(Off { facet: Some(\"split-multi-module\"), rule: reflow-imports })");
  // The list keeps the order it was given, with the Off without a facet first.
  EXPECT_NE(compact.find("off: [Off { facet: None, rule: reflow-calls }, Off { facet: Some(\"explode\"), rule: "
                         "reflow-collections }], signatures: ReflowSignaturesSettings {"),
            std::string::npos);

  std::string alternate = debug_string(overflow, true);
  EXPECT_EQ(alternate.substr(0, alternate.find("    code_line_length")),
            "LineOverflowSettings {\n"
            "    bare_imports_off: Some(\n"
            "        Off {\n"
            "            facet: Some(\n"
            "                \"split-multi-module\",\n"
            "            ),\n"
            "            rule: reflow-imports,\n"
            "        },\n"
            "    ),\n");
  EXPECT_NE(alternate.find("    off: [\n"
                           "        Off {\n"
                           "            facet: None,\n"
                           "            rule: reflow-calls,\n"
                           "        },\n"
                           "        Off {\n"),
            std::string::npos);
  // The alternate form writes its line feed together with the first item, so an empty list stays
  // on one line in both styles.
  EXPECT_EQ(debug_string(LineOverflowSettings{}).find("off: []") != std::string::npos, true);
  EXPECT_NE(debug_string(LineOverflowSettings{}, true).find("    off: [],\n"), std::string::npos);
  // Only padded members end in a comma and line feed, so the outermost brace is the last
  // character.
  EXPECT_EQ(alternate.back(), '}');
}

}  // namespace
}  // namespace velin::rules
