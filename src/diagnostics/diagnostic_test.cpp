/*
 * Checks how a rule's edits become Format diagnostics, and pins the words and numbers of the enums
 * that leave the program. Most tests build a fix from the two edit helpers below, pass it to
 * `format_diagnostic`, and compare the resulting edits and range with literal values. Between them
 * the inputs reach both paths of that function, the one that sorts and the one that finds the
 * edits in order already. The tests share no state.
 */
#include "diagnostics/diagnostic.h"

#include <gtest/gtest.h>

namespace velin::diagnostics {
namespace {

using rules::RuleId;
using syntax::TextRange;

Edit replace(uint32_t start, uint32_t end, std::string text) {
  return Edit{.content = std::move(text), .range = TextRange(start, end)};
}
// A deletion has no content at all, which is how it differs from a replacement carrying text.
Edit remove(uint32_t start, uint32_t end) { return Edit{.content = std::nullopt, .range = TextRange(start, end)}; }

TEST(FormatDiagnostic, RangeIsTheHullAndEditsAreSorted) {
  Diagnostic d = format_diagnostic("m", RuleId::kAlignEquals, Fix{{replace(10, 12, "x"), remove(2, 5)}});
  EXPECT_EQ(d.range, TextRange(2, 12));
  // Asserted rather than expected, because the lines below dereference the optional.
  ASSERT_TRUE(d.fix.has_value());
  EXPECT_EQ(d.fix->edits, (std::vector<Edit>{remove(2, 5), replace(10, 12, "x")}));
  EXPECT_EQ(d.fix->applicability, Applicability::kSafe);
  EXPECT_EQ(d.fix->isolation, FixIsolation::non_overlapping());
  EXPECT_EQ(d.severity, Severity::kFormat);
  EXPECT_EQ(d.rule, RuleId::kAlignEquals);
  EXPECT_EQ(d.message, "m");
}

// After sorting, the last edit is (4, 6), so taking its end would give 1 to 6; the maximum over
// all edits gives 20.
TEST(FormatDiagnostic, HullTakesTheLargestEndNotTheLastEdit) {
  Diagnostic d = format_diagnostic("m", RuleId::kAlignEquals, Fix{{replace(3, 3, "a"), remove(1, 20), remove(4, 6)}});
  EXPECT_EQ(d.range, TextRange(1, 20));
  EXPECT_EQ(d.fix->edits, (std::vector<Edit>{remove(1, 20), replace(3, 3, "a"), remove(4, 6)}));
}

// The edit at (0, 1) comes third, so the input is out of order and the stable sort really runs.
TEST(FormatDiagnostic, EqualRangesKeepTheRuleOrder) {
  // Content is not compared: "b" stays before "a", and the deletion after both.
  Diagnostic d = format_diagnostic(
      "m", RuleId::kAlignEquals, Fix{{replace(4, 4, "b"), replace(4, 4, "a"), replace(0, 1, "z"), remove(4, 4)}});
  EXPECT_EQ(d.fix->edits,
            (std::vector<Edit>{replace(0, 1, "z"), replace(4, 4, "b"), replace(4, 4, "a"), remove(4, 4)}));
  EXPECT_EQ(d.range, TextRange(0, 4));
}

TEST(FormatDiagnostic, EditsInOrderStayAsTheRuleGaveThem) {
  // Already sorted by (start, end): equal ranges keep their order, contents included.
  struct Case {
    std::string_view name;
    std::vector<Edit> edits;
    TextRange hull;
  };
  const std::vector<Case> cases = {
      {"one edit", {replace(3, 9, "q")}, TextRange(3, 9)},
      {"equal ranges", {replace(2, 2, "b"), replace(2, 2, "a"), remove(2, 4)}, TextRange(2, 4)},
      {"nested", {remove(1, 20), replace(3, 3, "a"), remove(4, 6)}, TextRange(1, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edits are copied into the fix, as `format_diagnostic` moves from its argument and
    // `c.edits` is still needed for the comparison.
    Diagnostic d = format_diagnostic("m", RuleId::kAlignEquals, Fix{c.edits});
    EXPECT_EQ(d.fix->edits, c.edits);
    EXPECT_EQ(d.range, c.hull);
  }
}

TEST(FormatDiagnostic, SingleInsertionHasAnEmptyRange) {
  Diagnostic d = format_diagnostic("m", RuleId::kAlignEquals, Fix{{replace(7, 7, " ")}});
  EXPECT_EQ(d.range, TextRange(7, 7));
}

TEST(FormatDiagnosticDeathTest, FixWithoutEditsStops) {
  // The check fires before `front()` is called on the empty vector.
  EXPECT_DEATH(format_diagnostic("m", RuleId::kAlignEquals, Fix{}),
               "a format diagnostic carries at least one edit");
}

TEST(FormatDiagnostics, MessagesAreTheRegistryDescriptions) {
  std::vector<Diagnostic> sink;
  append_format_diagnostics(RuleId::kShedBackslashContinuations,
                            {Fix{{remove(5, 7)}}, Fix{{remove(1, 2)}}}, sink);
  ASSERT_EQ(sink.size(), 2u);
  EXPECT_EQ(sink[0].message, "remove a backslash line continuation");
  EXPECT_EQ(sink[0].range, TextRange(5, 7));  // the rule's order, not sorted across fixes
  EXPECT_EQ(sink[1].range, TextRange(1, 2));
  EXPECT_EQ(sink[1].rule, RuleId::kShedBackslashContinuations);
}

TEST(Applicability, ReportWords) {
  struct Case {
    Applicability value;
    std::string_view word;
    int number;
  };
  for (const Case& c : {Case{Applicability::kDisplayOnly, "displayonly", 0}, Case{Applicability::kUnsafe, "unsafe", 1},
                        Case{Applicability::kSafe, "safe", 2}}) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(applicability_word(c.value), c.word);
    EXPECT_EQ(static_cast<int>(c.value), c.number);
  }
  // Exit status counts severity + 1, so Format gives 1 and Lint 2; renumbering would change both.
  EXPECT_EQ(static_cast<int>(Severity::kFormat), 0);
  EXPECT_EQ(static_cast<int>(Severity::kLint), 1);
  EXPECT_EQ(static_cast<int>(FixIsolation::Kind::kGroup), 0);
  EXPECT_EQ(static_cast<int>(FixIsolation::Kind::kNonOverlapping), 1);
}

}  // namespace
}  // namespace velin::diagnostics
