/*
 * Tests the word splitting of screaming_case on its own and the rule as a whole on small sources.
 * The rule tests go through the local `lint` helper, which parses a text as a plain module or,
 * given cell boundaries, as a notebook, and runs the rule with default settings.
 */
#include "rules/miscased_constants/miscased_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "source/source_context.h"

namespace velin::rules::miscased_constants {
namespace {

// Each pair pins one splitting or upper-casing rule, and the name is printed on failure to tell
// the cases apart.
TEST(ScreamingCase, FollowsTheWordRule) {
  struct Case {
    std::string_view name;
    std::string_view expected;
  };
  const Case cases[] = {
      {"maxRetries", "MAX_RETRIES"},
      {"maxSize", "MAX_SIZE"},
      {"XMLParser", "XML_PARSER"},
      {"ab2Cd", "AB2_CD"},
      {"retry__count", "RETRY_COUNT"},
      {"Version2", "VERSION2"},
      {"getHTTPResponseCode", "GET_HTTP_RESPONSE_CODE"},
      {"trailing_", "TRAILING"},
      {"straße", "STRASSE"},         // full upper-casing: one character becomes two
      {"ΔΣ", "ΔΣ"},                  // capitals outside ASCII stay as they are
      {"ΐΐ", "\u0399\u0308\u0301\u0399\u0308\u0301"},  // one letter becomes three
      {"größeWert", "GRÖSSE_WERT"},  // non-ASCII lower case before a capital cuts
      {"x１y", "X１Y"},              // a full-width digit is a number: it stays inside the word
  };
  for (const Case& c : cases) EXPECT_EQ(screaming_case(c.name), c.expected) << c.name;
}

// Passing no cells means a plain Python source. The kind and the size are taken before `text` and
// `cells` are moved into the parser.
std::vector<diagnostics::Diagnostic> lint(std::string text, source::CellBoundaries cells = {}) {
  auto kind = cells.empty() ? source::SourceKind::kPython : source::SourceKind::kNotebook;
  auto size = static_cast<uint32_t>(text.size());
  // Callers list cell starts; the end of the text is added as the closing boundary, so `{0}` with
  // the 15 bytes of `maxRetries = 3\n` becomes {0, 15}.
  if (!cells.empty()) cells.push_back(size);
  auto parsed = source::parse_source(std::move(text), "case", kind, std::move(cells));
  EXPECT_TRUE(parsed.ok());
  MiscasedConstants rule(MiscasedConstantsSettings{});
  return rule.lint(*parsed);
}

TEST(MiscasedConstants, FixRenamesTheTargetOnlyForDisplay) {
  std::vector<diagnostics::Diagnostic> findings = lint("maxRetries = 3\nprint(maxRetries)\n");
  ASSERT_EQ(findings.size(), 1u);
  const diagnostics::Diagnostic& finding = findings[0];
  EXPECT_EQ(finding.message, "Module constant `maxRetries` is not SCREAMING_CASE");
  // `maxRetries` takes bytes 0 to 10, so the finding covers the target and not the value or the
  // later use in `print`.
  EXPECT_EQ(finding.range, (syntax::TextRange{0, 10}));
  ASSERT_TRUE(finding.fix.has_value());
  EXPECT_EQ(finding.fix->applicability, diagnostics::Applicability::kDisplayOnly);
  ASSERT_EQ(finding.fix->edits.size(), 1u);
  EXPECT_EQ(finding.fix->edits[0].range, (syntax::TextRange{0, 10}));
  EXPECT_EQ(finding.fix->edits[0].content.value_or(""), "MAX_RETRIES");
}

TEST(MiscasedConstants, NotebooksGiveNothing) {
  // The same text as a plain module gives a finding, which shows that the empty result below comes
  // from the cells.
  EXPECT_EQ(lint("maxRetries = 3\n").size(), 1u);
  EXPECT_TRUE(lint("maxRetries = 3\n", {0}).empty());
}

}  // namespace
}  // namespace velin::rules::miscased_constants
