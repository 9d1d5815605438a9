/*
 * Checks the summary sentences and lines, the totals, the exit status and the cache line against
 * literal expectations. Outcomes are built by hand through with() and tallied either by the span
 * functions or by feeding a RunTally directly. Several tests grow one vector or tally step by
 * step, so the order of their statements matters. LineForms alone changes the COLORTERM
 * environment variable.
 */
#include "report/summary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace velin::report {
namespace {

using outcome::ExitStatus;
using outcome::FileOutcome;
using outcome::Processed;

TEST(Summary, Sentences) {
  // Counts of 0, 1 and more cover the plural rule: only 1 drops the "s". Findings takes files
  // before diagnostics, hence {2, 3} reads 3 diagnostics in 2 files.
  const std::pair<SummaryLine, std::string> cases[] = {
      {AllClean{}, "All clean."},
      {Findings{1, 1}, "1 diagnostic in 1 file."},
      {Findings{2, 3}, "3 diagnostics in 2 files."},
      {LintHidden{1}, "1 lint diagnostic not shown. Run `velin check` to see it in full."},
      {LintHidden{2}, "2 lint diagnostics not shown. Run `velin check` to see them in full."},
      {Reformatted{0}, "Reformatted 0 files."},
      {WouldChange{1}, "1 file would change on a second run."},
      {Rewrote{"a.py"}, "velin rewrote a.py to output a second run would change."},
      {WouldReformat{4}, "4 files would be reformatted."},
  };
  for (const auto& [line, sentence] : cases) EXPECT_EQ(summary_sentence(line), sentence);
}

TEST(Summary, LineForms) {
  ::unsetenv("COLORTERM");
  // COLORTERM is unset above so that basic escapes are expected whatever terminal runs the test.
  // This case asks for colour as well as quiet, and quiet wins.
  EXPECT_EQ(summary_line_text(AllClean{}, true, true), "All clean.\n");
  EXPECT_EQ(summary_line_text(AllClean{}, false, false), "\U0001FABB All clean.\n");
  EXPECT_EQ(summary_line_text(Reformatted{1}, false, false), "\U0001F5DE\uFE0F Reformatted 1 file.\n");
  EXPECT_EQ(summary_line_text(AllClean{}, false, true), "\x1b[35m\U0001FABB\x1b[0m \x1b[32mAll clean.\x1b[0m\n");
  EXPECT_EQ(summary_line_text(WouldChange{2}, false, true),
            "\x1b[35m\U0001F41E\x1b[0m \x1b[31m2 files would change on a second run.\x1b[0m\n");
  // The last two values show that the match is exact: a change of case or a leading space falls
  // back to the basic escape.
  for (const char* value : {"truecolor", "24bit", "TrueColor", " truecolor"}) {
    ::setenv("COLORTERM", value, 1);
    std::string out;
    color_escape(out, "x", PaletteColour::kSalmon);
    bool full = std::string_view(value) == "truecolor" || std::string_view(value) == "24bit";
    EXPECT_EQ(out, full ? "\x1b[38;2;232;135;111mx\x1b[0m" : "\x1b[31mx\x1b[0m") << value;
  }
  ::unsetenv("COLORTERM");
}

// Builds a processed outcome with one diagnostic per severity. Every diagnostic gets the same
// rule, lints included, so that rule's count equals the number of diagnostics; replay and cache
// state keep their defaults.
Processed with(std::vector<diagnostics::Severity> severities, outcome::RewriteState state) {
  auto file = std::make_shared<source::SourceFile>();
  file->name = "a.py";
  Processed processed{.rewrite = state, .source = file};
  for (diagnostics::Severity severity : severities) {
    diagnostics::Diagnostic d;
    d.severity = severity;
    d.rule = rules::RuleId::kReflowCalls;
    processed.diagnostics.push_back(d);
  }
  return processed;
}

TEST(Summary, TotalsAndExitStatus) {
  using S = diagnostics::Severity;
  std::vector<FileOutcome> outcomes;
  EXPECT_EQ(run_exit_status(outcomes, true), ExitStatus::kClean);
  outcomes.push_back(with({S::kFormat}, outcome::Checked{}));
  EXPECT_EQ(run_exit_status(outcomes, true), ExitStatus::kFormatWouldChange);
  EXPECT_EQ(run_exit_status(outcomes, false), ExitStatus::kClean);  // written back
  // Unchanged keeps this Format finding out of the exit status and of files_changed, though it
  // still adds to the diagnostic totals.
  outcomes.push_back(with({S::kFormat}, outcome::Unchanged{}));
  outcomes.push_back(with({S::kLint}, outcome::Unchanged{}));
  EXPECT_EQ(run_exit_status(outcomes, false), ExitStatus::kLintViolation);
  // The failure outranks both kinds of finding and is left out of the totals below, so four
  // outcomes give 3 files visited.
  outcomes.push_back(outcome::Failed{ExitStatus::kParseError});
  EXPECT_EQ(run_exit_status(outcomes, true), ExitStatus::kParseError);

  RunTotals totals = collect_run_totals(outcomes);
  EXPECT_EQ(totals.files_visited, 3u);
  EXPECT_EQ(totals.diagnostics_total, 3u);
  EXPECT_EQ(totals.files_with_diagnostics, 3u);
  EXPECT_EQ(totals.lint_total, 1u);
  EXPECT_EQ(totals.files_changed, 1u);  // Checked with a Format finding; Unchanged never
  EXPECT_EQ(totals.rules_fired.at("reflow-calls"), 3u);
}

TEST(Summary, CacheLineCountsProcessedOutcomes) {
  std::vector<FileOutcome> outcomes;
  EXPECT_EQ(cache_line_text(outcomes, true), "cache: 0 hits, 0 misses, 0 files\n");
  outcomes.push_back(with({}, outcome::Checked{}));
  outcomes.push_back(with({}, outcome::Checked{}));
  // Only the second outcome becomes a hit; the first keeps the default and is expected as a miss.
  std::get<outcome::Processed>(outcomes.back()).cache_status = outcome::CacheStatus::kHit;
  outcomes.push_back(outcome::Failed{ExitStatus::kParseError});  // counts in neither
  EXPECT_EQ(cache_line_text(outcomes, true), "cache: 1 hits, 1 misses, 2 files\n");
  EXPECT_EQ(cache_line_text(outcomes, false), "cache: bypassed\n");
}

TEST(Summary, TallyKeepsWhatTheRunEndReadsOfEachOutcome) {
  using S = diagnostics::Severity;
  std::vector<FileOutcome> outcomes;
  outcomes.push_back(with({S::kFormat, S::kLint}, outcome::Checked{}));
  outcomes.push_back(outcome::Failed{ExitStatus::kParseError});
  // The names run against the alphabet so that the checks on totals.unstable can tell insertion
  // order from sorted order.
  for (const char* name : {"b.py", "a.py"}) {
    Processed unstable = with({S::kFormat}, outcome::Unchanged{});
    // with() names its file a.py, so a separate SourceFile carries the name wanted here.
    auto file = std::make_shared<source::SourceFile>();
    file->name = name;
    unstable.source = file;
    // The replay record alone makes the tally unstable; the Unchanged state does not prevent it.
    unstable.replay = pipeline::ReplayRecord{.rules = {rules::RuleId::kReflowCalls}};
    outcomes.push_back(std::move(unstable));
  }

  RunTally tally;
  EXPECT_FALSE(tally.any_failed());
  EXPECT_EQ(tally.exit_status(true), ExitStatus::kClean);
  for (const FileOutcome& item : outcomes) tally.add(tally_outcome(item));
  EXPECT_TRUE(tally.any_failed());
  EXPECT_EQ(tally.exit_status(true), ExitStatus::kParseError);
  EXPECT_EQ(tally.cache_line_text(true), "cache: 0 hits, 3 misses, 3 files\n");
  RunTotals totals = tally.totals();
  EXPECT_EQ(totals.files_visited, 3u);
  // 2 from the Checked file and 1 from each unstable one; only the Checked file counts as changed.
  EXPECT_EQ(totals.diagnostics_total, 4u);
  EXPECT_EQ(totals.lint_total, 1u);
  EXPECT_EQ(totals.files_changed, 1u);
  EXPECT_EQ(totals.rules_fired.size(), 1u);
  EXPECT_EQ(totals.rules_fired.at("reflow-calls"), 4u);
  ASSERT_EQ(totals.unstable.size(), 2u);  // in the order added
  EXPECT_EQ(totals.unstable[0].name, "b.py");
  EXPECT_EQ(totals.unstable[1].name, "a.py");
  EXPECT_EQ(totals.unstable[1].rules, std::vector<rules::RuleId>{rules::RuleId::kReflowCalls});

  // Without the failure the status rests on the findings: a lint; a Format finding of an
  // Unchanged file never counts, of a Checked one only when format findings count.
  RunTally findings;
  findings.add(tally_outcome(with({S::kFormat}, outcome::Checked{})));
  findings.add(tally_outcome(with({S::kFormat}, outcome::Unchanged{})));
  EXPECT_EQ(findings.exit_status(true), ExitStatus::kFormatWouldChange);
  EXPECT_EQ(findings.exit_status(false), ExitStatus::kClean);
  findings.add(tally_outcome(with({S::kLint}, outcome::Unchanged{})));
  EXPECT_EQ(findings.exit_status(false), ExitStatus::kLintViolation);
}

}  // namespace
}  // namespace velin::report
