/*
 * Feeds short texts through `process_source` and checks what comes back and which messages reach
 * the sink. The rule under test is mostly a plain text replacement, so the expected rewrites can
 * be worked out by hand. `compiled_with` puts that rule into an otherwise default configuration,
 * `run` makes the call while capturing both standard streams, and `processed` opens the outcome
 * for the assertions. The cases go from failures through check and format modes, the second run
 * and notebooks to the default pipeline.
 */
#include "driver/process_source.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_base/rule.h"
#include "rules/all/factory.h"

namespace velin::driver {
namespace {

using outcome::ExitStatus;
using outcome::Failed;
using outcome::FileOutcome;
using outcome::Processed;
using source::SourceKind;

constexpr RunMode kCheck{RunMode::Kind::kCheck};
constexpr RunMode kDiff{RunMode::Kind::kDiff};
constexpr RunMode kWriteReport{RunMode::Kind::kWriteReport};

// Replaces every `needle` with `replacement`: a Format rule of a few lines.
class ReplaceRule final : public rules::Rule {
 public:
  // The needle must not be empty: `rewrite` moves on by its length, and an empty one would match
  // at the same place forever.
  ReplaceRule(std::string needle, std::string replacement)
      : needle_(std::move(needle)), replacement_(std::move(replacement)) {}
  // The needle and the replacement are not part of this text, so two rules that replace different
  // things describe themselves alike.
  void describe_settings(std::string& sink, bool) const override { sink += "ReplaceRule"; }
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override {
    std::vector<diagnostics::Fix> fixes;
    std::string_view text = source.text();
    // The search goes on behind the whole match, so the ranges come out ascending and never
    // overlap: "1" in "x = 11" gives 4..5 and 5..6.
    for (size_t at = text.find(needle_); at != std::string_view::npos; at = text.find(needle_, at + needle_.size())) {
      auto start = static_cast<uint32_t>(at);
      syntax::TextRange range(start, start + static_cast<uint32_t>(needle_.size()));
      // Each occurrence becomes a fix of its own rather than one more edit in a shared fix; the
      // notebook check below counts two diagnostics for its two matches.
      fixes.push_back(diagnostics::Fix{{diagnostics::Edit::replacement(range, replacement_)}});
    }
    return fixes;
  }
  // The rule borrows the id of a real one, which is why the expected failure messages name
  // `reflow-calls` and why `make_unstable_rule` swaps it in under that id.
  rules::RuleId id() const override { return rules::RuleId::kReflowCalls; }

 private:
  std::string needle_;
  std::string replacement_;
};

// Compiles the default configuration first and then replaces only its pipeline, so the replacement
// is the single rule that runs while the other settings keep their default values.
CompiledConfig compiled_with(std::string needle, std::string replacement) {
  CompiledConfig compiled = compile_config(config::Config{}, {}, {}, false, rules::all::factory());
  std::vector<std::unique_ptr<const rules::Rule>> rules;
  rules.push_back(std::make_unique<ReplaceRule>(std::move(needle), std::move(replacement)));
  compiled.pipeline = pipeline::Pipeline::from_rules(std::move(rules));
  return compiled;
}

// The result points into `outcome`, so a temporary argument may be used only within the same full
// expression. The expectation does not stop the test: on another alternative `std::get` throws
// right after it.
const Processed& processed(const FileOutcome& outcome) {
  EXPECT_TRUE(std::holds_alternative<Processed>(outcome));
  return std::get<Processed>(outcome);
}

// Runs one call and checks it wrote nothing to stdout or stderr: its messages go to the sink.
FileOutcome run(std::string text, SourceKind kind, const CompiledConfig& compiled, RunMode mode, MessageLog& log) {
  // GoogleTest allows one capture per stream at a time, and reading the captured text is what ends
  // it. Both reads therefore have to happen before the next call of `run`.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  FileOutcome outcome = process_source(std::move(text), "pkg/a.py", kind, compiled, mode, log);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  return outcome;
}

TEST(ProcessSource, FailuresGoToTheSinkAsFailedOutcomes) {
  struct Case {
    std::string name;
    std::string text;
    SourceKind kind;
    RunMode mode;
    ExitStatus status;
    std::string message;
  };
  // Bad input, whether Python or notebook JSON, expects `kParseError`, while good input that the
  // rule breaks expects `kConfigError`. The last case sets the second field of `RunMode`, which
  // makes a check report broken rule output as well.
  const Case cases[] = {
      {"parse error", "x = = 1\n", SourceKind::kPython, kCheck, ExitStatus::kParseError,
       "error: parse error in `pkg/a.py`: invalid syntax"},
      {"parse error, format", "x = (\n", SourceKind::kStub, kDiff, ExitStatus::kParseError,
       "error: parse error in `pkg/a.py`: bracket was never closed"},
      {"notebook not JSON", "{", SourceKind::kNotebook, kCheck, ExitStatus::kParseError,
       "error: notebook error in `pkg/a.py`: the file is not valid JSON"},
      {"notebook without cells", "{}", SourceKind::kNotebook, kDiff, ExitStatus::kParseError,
       "error: notebook error in `pkg/a.py`: the notebook has no `cells` array"},
      {"notebook cell does not parse", R"({"cells":[{"cell_type":"code","source":"x = = 1"}]})",
       SourceKind::kNotebook, kCheck, ExitStatus::kParseError, "error: parse error in `pkg/a.py`: invalid syntax"},
      {"notebook rewrite does not parse",
       R"({"cells":[{"cell_type":"markdown","source":"t"},{"cell_type":"code","source":"x = 1"}]})",
       SourceKind::kNotebook, kDiff, ExitStatus::kConfigError,
       "error: rule `reflow-calls` produced output that did not parse"},
      {"rule output does not parse", "x = 1\n", SourceKind::kPython, kDiff, ExitStatus::kConfigError,
       "error: rule `reflow-calls` produced output that did not parse"},
      {"validated check, rule output does not parse", "x = 1\n", SourceKind::kPython,
       RunMode{RunMode::Kind::kCheck, true}, ExitStatus::kConfigError,
       "error: rule `reflow-calls` produced output that did not parse"},
  };
  // One configuration serves both groups: "x = 1" becomes "x = (", whose bracket is never closed,
  // while "x = = 1" also holds the needle but already fails to parse before the rule can run.
  CompiledConfig breaking = compiled_with("= 1", "= (");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is new for each case because its lines are compared as a whole, which also proves
    // that a failure writes exactly one message.
    MessageLog log;
    FileOutcome outcome = run(c.text, c.kind, breaking, c.mode, log);
    ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
    EXPECT_EQ(std::get<Failed>(outcome).status, c.status);
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.message});
  }
}

// The rule would turn the text into "x = 2\n", yet a check only counts that as a diagnostic: the
// outcome is `Checked` and its source still holds the original text.
TEST(ProcessSource, CheckReportsWithoutRewriting) {
  MessageLog log;
  FileOutcome outcome = run("x = 1\n", SourceKind::kPython, compiled_with("1", "2"), kCheck, log);
  const Processed& p = processed(outcome);
  EXPECT_TRUE(std::holds_alternative<outcome::Checked>(p.rewrite));
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_EQ(p.diagnostics[0].severity, diagnostics::Severity::kFormat);
  EXPECT_EQ(p.source->name, "pkg/a.py");
  EXPECT_EQ(p.source->text, "x = 1\n");
  EXPECT_EQ(p.cache_status, outcome::CacheStatus::kMiss);
  EXPECT_FALSE(p.notebook_index.has_value());
  EXPECT_TRUE(log.lines().empty());
}

TEST(ProcessSource, FormatModesTellRewrittenFromUnchangedByBytes) {
  CompiledConfig compiled = compiled_with("1", "2");
  // The expected outcome is the same in all three modes; they differ in what the caller does with
  // the rewritten text.
  for (RunMode mode : {kDiff, kWriteReport, RunMode{RunMode::Kind::kWriteText}}) {
    SCOPED_TRACE(static_cast<int>(mode.kind));
    MessageLog log;
    FileOutcome changed = run("x = 1\n", SourceKind::kPython, compiled, mode, log);
    const Processed& p = processed(changed);
    ASSERT_TRUE(std::holds_alternative<outcome::Rewritten>(p.rewrite));
    // The single "1" becomes "2", and a second run over "x = 2\n" finds nothing more to replace,
    // so no replay record is expected below.
    EXPECT_EQ(std::get<outcome::Rewritten>(p.rewrite).text,
              outcome::RewrittenText(outcome::RewrittenSource{"x = 2\n"}));
    EXPECT_EQ(p.source->text, "x = 1\n");  // what the diagnostics refer to
    EXPECT_EQ(p.diagnostics.size(), 1u);
    EXPECT_FALSE(p.replay.has_value());  // the rewrite is settled

    // This text holds no "1", so the rule makes no fix and the output equals the input byte for
    // byte.
    FileOutcome same = run("y = 3\n", SourceKind::kPython, compiled, mode, log);
    EXPECT_TRUE(std::holds_alternative<outcome::Unchanged>(processed(same).rewrite));
    EXPECT_TRUE(log.lines().empty());
  }
}

// The second run of a `format` pass: a rewrite is checked by the run that makes it, in every
// mode that rewrites, and a text the rules leave alone is not checked at all.
std::unique_ptr<const rules::Rule> make_unstable_rule(rules::RuleId id, const config::Config& working) {
  // Each pass doubles the digits: "x = 1" becomes "x = 11", and the second run makes "x = 1111" of
  // that, so the two outputs differ.
  if (id == rules::RuleId::kReflowCalls) return std::make_unique<ReplaceRule>("1", "11");  // never settles
  return rules::all::make_rule(id, working);
}

TEST(ProcessSource, EveryRewriteIsCheckedByItsOwnRun) {
  // Selecting this one id keeps the other rules out, so the rewrite and the replay record can come
  // only from the unstable rule.
  const std::string only[] = {"reflow-calls"};
  CompiledConfig unstable =
      compile_config(config::Config{}, only, {}, false,
                     {.make = make_unstable_rule, .forecasters = rules::all::forecasters()});
  constexpr RunMode kWriteText{RunMode::Kind::kWriteText};
  const std::pair<std::string_view, RunMode> modes[] = {
      {"write-back", kWriteText}, {"report", kWriteReport}, {"diff", kDiff}};
  for (const auto& [name, mode] : modes) {
    SCOPED_TRACE(name);
    MessageLog log;
    FileOutcome outcome = process_source("x = 1\n", "pkg/a.py", SourceKind::kPython, unstable, mode, log);
    EXPECT_TRUE(std::holds_alternative<outcome::Rewritten>(processed(outcome).rewrite));
    EXPECT_TRUE(processed(outcome).replay.has_value());
  }
  // A stable text is left alone and not checked.
  CompiledConfig stable = compiled_with("1", "2");
  MessageLog log;
  // The input is already what the rule would produce: without a "1" there is no rewrite, and so
  // nothing for a second run to check.
  FileOutcome settled = process_source("x = 2\n", "pkg/a.py", SourceKind::kPython, stable, kWriteReport, log);
  EXPECT_TRUE(std::holds_alternative<outcome::Unchanged>(processed(settled).rewrite));
  EXPECT_FALSE(processed(settled).replay.has_value());
}

// Two code cells (2 and 4) around a markdown cell, each `source` in its own form.
constexpr std::string_view kNotebook = R"nb({
 "cells": [
  {
   "cell_type": "markdown",
   "metadata": {},
   "source": "# Title"
  },
  {
   "cell_type": "code",
   "execution_count": 1,
   "metadata": {},
   "outputs": [],
   "source": [
    "x = 1\n",
    "y = 5"
   ]
  },
  {
   "cell_type": "markdown",
   "metadata": {},
   "source": []
  },
  {
   "cell_type": "code",
   "execution_count": null,
   "metadata": {},
   "outputs": [],
   "source": "z = 1"
  }
 ],
 "metadata": {},
 "nbformat": 4,
 "nbformat_minor": 5
}
)nb";

TEST(ProcessSource, NotebookRewriteGoesBackIntoItsCells) {
  MessageLog log;
  FileOutcome changed = run(std::string(kNotebook), SourceKind::kNotebook, compiled_with("1", "2"), kDiff, log);
  const Processed& p = processed(changed);
  // The code cells are joined in order and the markdown cells left out. A cell that does not end
  // in a line feed gets one, so "y = 5" and "z = 1" stay on separate rows.
  EXPECT_EQ(p.source->text, "x = 1\ny = 5\nz = 1\n");
  // Rows and cells count from one, and markdown cells are counted too. The first code cell is cell
  // 2 and fills rows 1 and 2, so cell 4 starts at row 3.
  EXPECT_EQ(p.notebook_index,
            (outcome::NotebookIndex{{.first_row = 1, .cell = 2}, {.first_row = 3, .cell = 4}}));
  ASSERT_TRUE(std::holds_alternative<outcome::Rewritten>(p.rewrite));
  const auto& rewritten = std::get<outcome::RewrittenNotebook>(std::get<outcome::Rewritten>(p.rewrite).text);
  EXPECT_EQ(rewritten.old_cells, (std::vector<std::string>{"x = 1\ny = 5\n", "z = 1\n"}));
  EXPECT_EQ(rewritten.new_cells, (std::vector<std::string>{"x = 2\ny = 5\n", "z = 2\n"}));
  std::string expected(kNotebook);
  // Only the two digits differ from the input, so the comparison also demands that indentation,
  // outputs, metadata and the list or string form of each `source` are kept exactly.
  expected.replace(expected.find("x = 1"), 5, "x = 2");
  expected.replace(expected.find("z = 1"), 5, "z = 2");
  EXPECT_EQ(rewritten.document, expected);
  EXPECT_TRUE(log.lines().empty());

  // No code cell contains a "7", so the notebook has to come back as `Unchanged`.
  FileOutcome same = run(std::string(kNotebook), SourceKind::kNotebook, compiled_with("7", "8"), kDiff, log);
  EXPECT_TRUE(std::holds_alternative<outcome::Unchanged>(processed(same).rewrite));

  FileOutcome checked = run(std::string(kNotebook), SourceKind::kNotebook, compiled_with("1", "2"), kCheck, log);
  EXPECT_TRUE(std::holds_alternative<outcome::Checked>(processed(checked).rewrite));
  // One match in "x = 1" and one in "z = 1" make two diagnostics.
  EXPECT_EQ(processed(checked).diagnostics.size(), 2u);
  EXPECT_TRUE(processed(checked).notebook_index.has_value());
}

TEST(ProcessSource, NotebookInAnotherLanguageRunsNothing) {
  // The cell would also parse as Python (`x < -1`) and it contains the needle, so it is the kernel
  // name that has to keep the rule from running.
  const std::string text = R"({"cells":[{"cell_type":"code","source":"x <- 1"}],"metadata":{"kernelspec":{"name":"ir"}}})";
  for (RunMode mode : {kCheck, kDiff}) {
    MessageLog log;
    FileOutcome outcome = run(text, SourceKind::kNotebook, compiled_with("1", "2"), mode, log);
    const Processed& p = processed(outcome);
    EXPECT_TRUE(std::holds_alternative<outcome::NotPython>(p.rewrite));
    EXPECT_TRUE(p.diagnostics.empty());
    // The source is the raw JSON document here, not the joined cells as for a Python notebook, and
    // there is no index to go with it.
    EXPECT_EQ(p.source->text, text);
    EXPECT_FALSE(p.notebook_index.has_value());
  }
}

TEST(ProcessSource, DefaultPipelineRunsClean) {
  // Uses the real rules instead of the replacement: an empty text must give no diagnostics, and a
  // function that is already formatted must come back unchanged, both without a message.
  CompiledConfig compiled = compile_config(config::Config{}, {}, {}, false, rules::all::factory());
  MessageLog log;
  EXPECT_TRUE(processed(run("", SourceKind::kPython, compiled, kCheck, log)).diagnostics.empty());
  EXPECT_TRUE(std::holds_alternative<outcome::Unchanged>(
      processed(run("def f(x):\n    return x\n", SourceKind::kStub, compiled, kDiff, log)).rewrite));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace velin::driver
