// The real rules' `rewrite()` over a parsed corpus: each rule alone, over the files where it finds
// nothing to change (the common case) and over every file. Parsing is outside the timing.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "config/config.h"
#include "rule_primitives/docstring/grammar.h"
#include "rule_primitives/rewrap/walk.h"
#include "rules/all/factory.h"
#include "rules/expand_docstrings/expand_docstrings.h"
#include "rules/frame_docstrings/frame_docstrings.h"
#include "rules/stack_method_chains/chains.h"
#include "rules/stack_method_chains/stack_method_chains.h"
#include "source/source_context.h"
#include "source/testing/parsed_bench_corpus.h"

namespace velin::rules {
namespace {

/// Times `run(rule, model)` over the corpus files (those where it returns nothing when
/// `only_unchanged`). Choosing the files runs it once on each, which builds the facets the rule
/// reads (the binding table), so the timing holds the rule's own work.
template <class Run>
void run_pass(benchmark::State& state, RuleId id, bool only_unchanged, Run run,
              const config::Config& config = config::Config{}) {
  const testing::ParsedBenchCorpus& files = testing::parsed_bench_corpus(all::forecasters());
  // The rule is built once, before the loop, so reading its settings from the configuration is not
  // part of the timing.
  std::unique_ptr<const Rule> rule = all::make_rule(id, config);
  std::vector<size_t> chosen;
  size_t bytes = 0;
  size_t results = 0;
  for (size_t i = 0; i < files.models.size(); ++i) {
    const size_t found = run(*rule, files.models[i]).size();
    // Under `only_unchanged` a file with a result is left out, so `results` stays 0 in that mode
    // and the counter says something only for the runs over the whole corpus.
    if (only_unchanged && found > 0) continue;
    chosen.push_back(i);
    bytes += files.models[i].text().size();
    results += found;
  }
  // Nothing is left to time when the corpus has no files or, under `only_unchanged`, when the rule
  // finds something in each of them.
  if (chosen.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  for (auto _ : state) {
    // `DoNotOptimize` keeps the compiler from dropping a call whose result nobody reads. The
    // returned vector is also destroyed here, so freeing it is part of the measured time.
    for (size_t i : chosen) benchmark::DoNotOptimize(run(*rule, files.models[i]));
  }
  // `bytes` is the size of one pass, so it is scaled by the number of passes: chosen files of 2000
  // bytes in total, run for 50 iterations, report 100000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(chosen.size());
  state.counters["results"] = static_cast<double>(results);  // fixes or findings over the chosen files
}

// Measures the rewriting side of a rule. What gets counted is fixes, not edits: a fix that holds
// three edits adds one to `results`.
void run_rule(benchmark::State& state, RuleId id, bool only_unchanged) {
  run_pass(state, id, only_unchanged,
           [](const Rule& rule, const source::SourceContext& model) { return rule.rewrite(model); });
}

// `true` limits the run to files this rule leaves alone; the partner below passes `false` and
// takes the whole corpus. The other pairs named this way split their files the same way.
void BM_StripTrailingCommasNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kStripTrailingCommas, true);
}
// The whole corpus includes the unchanged files as well, so the gap between the two figures of a
// pair is not the cost of the changed files alone.
void BM_StripTrailingCommasEveryFile(benchmark::State& state) { run_rule(state, RuleId::kStripTrailingCommas, false); }
void BM_ShedBackslashContinuationsNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kShedBackslashContinuations, true);
}
void BM_ShedBackslashContinuationsEveryFile(benchmark::State& state) {
  run_rule(state, RuleId::kShedBackslashContinuations, false);
}
// Milliseconds suit these because one iteration is a pass over many files, not over one. A
// benchmark function runs only if it is registered by such a line, and the registration order is
// the order of the report.
BENCHMARK(BM_StripTrailingCommasNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripTrailingCommasEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShedBackslashContinuationsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShedBackslashContinuationsEveryFile)->Unit(benchmark::kMillisecond);

// A lint rule's `lint()` the same way.
void run_lint(benchmark::State& state, RuleId id, bool only_clean) {
  // Here a file counts as unchanged when `lint()` reports nothing on it, whatever `rewrite()`
  // would do there. The set can therefore differ from the one `run_rule` picks for the same rule.
  run_pass(state, id, only_clean,
           [](const Rule& rule, const source::SourceContext& model) { return rule.lint(model); });
}

void BM_StepNarrationNothingToChange(benchmark::State& state) {
  run_lint(state, RuleId::kStepNarration, true);
}
void BM_StepNarrationEveryFile(benchmark::State& state) { run_lint(state, RuleId::kStepNarration, false); }
// As with the other benchmarks here, the set of files depends on the rule: two rules'
// nothing-to-change runs may cover different files. Compare them by bytes per second and the
// `files` counter, not by time alone.
void BM_MiscasedConstantsNothingToChange(benchmark::State& state) {
  run_lint(state, RuleId::kMiscasedConstants, true);
}
void BM_MiscasedConstantsEveryFile(benchmark::State& state) {
  run_lint(state, RuleId::kMiscasedConstants, false);
}
BENCHMARK(BM_StepNarrationNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepNarrationEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MiscasedConstantsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MiscasedConstantsEveryFile)->Unit(benchmark::kMillisecond);
void BM_ReassignedConstantsNothingToChange(benchmark::State& state) {
  run_lint(state, RuleId::kReassignedConstants, true);
}
void BM_ReassignedConstantsEveryFile(benchmark::State& state) {
  run_lint(state, RuleId::kReassignedConstants, false);
}
void BM_InlinableBindingsNothingToChange(benchmark::State& state) {
  run_lint(state, RuleId::kInlinableBindings, true);
}
void BM_InlinableBindingsEveryFile(benchmark::State& state) {
  run_lint(state, RuleId::kInlinableBindings, false);
}
void BM_SignatureAnnotationsNothingToChange(benchmark::State& state) {
  run_lint(state, RuleId::kSignatureAnnotations, true);
}
void BM_SignatureAnnotationsEveryFile(benchmark::State& state) {
  run_lint(state, RuleId::kSignatureAnnotations, false);
}
BENCHMARK(BM_ReassignedConstantsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReassignedConstantsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlinableBindingsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlinableBindingsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignatureAnnotationsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignatureAnnotationsEveryFile)->Unit(benchmark::kMillisecond);

void BM_NormalizeComparisonsNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kNormalizeComparisons, true);
}
void BM_NormalizeComparisonsEveryFile(benchmark::State& state) {
  run_rule(state, RuleId::kNormalizeComparisons, false);
}
// This rule is timed through `rewrite()` and `lint()` both. The lint run has no nothing-to-change
// partner, so compare it with the every-file run above, which covers the same files.
void BM_NormalizeComparisonsLint(benchmark::State& state) { run_lint(state, RuleId::kNormalizeComparisons, false); }
BENCHMARK(BM_NormalizeComparisonsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeComparisonsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeComparisonsLint)->Unit(benchmark::kMillisecond);

void BM_SimplifyComprehensionsNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kSimplifyComprehensions, true);
}
void BM_SimplifyComprehensionsEveryFile(benchmark::State& state) {
  run_rule(state, RuleId::kSimplifyComprehensions, false);
}
BENCHMARK(BM_SimplifyComprehensionsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifyComprehensionsEveryFile)->Unit(benchmark::kMillisecond);
void BM_GroupImportsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kGroupImports, true); }
void BM_GroupImportsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kGroupImports, false); }
BENCHMARK(BM_GroupImportsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupImportsEveryFile)->Unit(benchmark::kMillisecond);

void BM_NormalizeLiteralsNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kNormalizeLiterals, true);
}
void BM_NormalizeLiteralsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kNormalizeLiterals, false); }
BENCHMARK(BM_NormalizeLiteralsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeLiteralsEveryFile)->Unit(benchmark::kMillisecond);

void BM_UnsortedPositionalsNothingToChange(benchmark::State& state) {
  run_lint(state, RuleId::kUnsortedPositionals, true);
}
void BM_UnsortedPositionalsEveryFile(benchmark::State& state) {
  run_lint(state, RuleId::kUnsortedPositionals, false);
}
BENCHMARK(BM_UnsortedPositionalsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnsortedPositionalsEveryFile)->Unit(benchmark::kMillisecond);
// The binding table is built while the files are chosen, so only the walk is timed.
void BM_BareImportsNothingToChange(benchmark::State& state) { run_lint(state, RuleId::kBareImports, true); }
void BM_BareImportsEveryFile(benchmark::State& state) { run_lint(state, RuleId::kBareImports, false); }
BENCHMARK(BM_BareImportsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareImportsEveryFile)->Unit(benchmark::kMillisecond);

// prefer-fstring under a 3.8 target (without one it converts nothing).
void run_prefer_fstring(benchmark::State& state, bool only_unchanged) {
  // `run_pass` builds the rule from this configuration, so the target has to be set before the
  // call. The choice of files is made with the same rule, so unchanged files are those left alone
  // under this target.
  config::Config config;
  config.target_version = config::PythonVersion{3, 8};
  run_pass(
      state, RuleId::kPreferFstring, only_unchanged,
      [](const Rule& rule, const source::SourceContext& model) { return rule.rewrite(model); }, config);
}
void BM_PreferFstringNothingToChange(benchmark::State& state) { run_prefer_fstring(state, true); }
void BM_PreferFstringEveryFile(benchmark::State& state) { run_prefer_fstring(state, false); }
BENCHMARK(BM_PreferFstringNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreferFstringEveryFile)->Unit(benchmark::kMillisecond);
// frame-docstrings and expand-docstrings return a copy of an analysis stored in the model on
// first use, so their timing calls the analysis builders themselves, as the cell builders do.
template <class One>
void run_docstring_builder(benchmark::State& state, RuleId id, bool only_unchanged, One one) {
  // The rule that `run_pass` builds is ignored here: `id` decides which rule object is made, but
  // the work measured is that of `one`. Capturing by reference is enough because `run_pass` calls
  // the lambda before it returns.
  run_pass(state, id, only_unchanged, [&](const Rule&, const source::SourceContext& model) {
    // One list gathers the fixes of all docstrings in the model, so a file counts as unchanged
    // only if `one` adds nothing for a single one of them. Finding the docstrings is repeated in
    // each pass and is part of the time.
    std::vector<diagnostics::Fix> fixes;
    for (const syntax::ExprStringLiteral* doc : primitives::docstring::module_docstrings(model.module())) {
      one(model, fixes, *doc);
    }
    return fixes;
  });
}
// The builder passed here and the id must belong to the same rule. Nothing checks that they match,
// as the id does not influence what is timed.
void BM_FrameDocstringsNothingToChange(benchmark::State& state) {
  run_docstring_builder(state, RuleId::kFrameDocstrings, true, frame_docstrings::frame_docstring);
}
void BM_FrameDocstringsEveryFile(benchmark::State& state) {
  run_docstring_builder(state, RuleId::kFrameDocstrings, false, frame_docstrings::frame_docstring);
}
void BM_ExpandDocstringsNothingToChange(benchmark::State& state) {
  run_docstring_builder(state, RuleId::kExpandDocstrings, true, expand_docstrings::expand_docstring);
}
void BM_ExpandDocstringsEveryFile(benchmark::State& state) {
  run_docstring_builder(state, RuleId::kExpandDocstrings, false, expand_docstrings::expand_docstring);
}
// Although it stands among the docstring benchmarks, this one goes through the rule's own `lint()`
// and not through `run_docstring_builder`.
void BM_RestatedTypesNothingToChange(benchmark::State& state) { run_lint(state, RuleId::kRestatedTypes, true); }
void BM_RestatedTypesEveryFile(benchmark::State& state) { run_lint(state, RuleId::kRestatedTypes, false); }
BENCHMARK(BM_FrameDocstringsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDocstringsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandDocstringsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandDocstringsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestatedTypesNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestatedTypesEveryFile)->Unit(benchmark::kMillisecond);
void BM_ReflowParenthesesNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kReflowParentheses, true);
}
void BM_ReflowParenthesesEveryFile(benchmark::State& state) { run_rule(state, RuleId::kReflowParentheses, false); }
BENCHMARK(BM_ReflowParenthesesNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflowParenthesesEveryFile)->Unit(benchmark::kMillisecond);

// The stranded analysis is a facet of the model: choosing the files builds it, so these time the
// rule's reading of it (its build is timed by BM_BuildStranded in the padding benchmarks).
void BM_StripStrandedPaddingNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kStripStrandedPadding, true);
}
void BM_StripStrandedPaddingEveryFile(benchmark::State& state) {
  run_rule(state, RuleId::kStripStrandedPadding, false);
}
BENCHMARK(BM_StripStrandedPaddingNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripStrandedPaddingEveryFile)->Unit(benchmark::kMillisecond);
// The align rules measure rows against the stranded analysis, whose builder the models' forecasters
// hold, as in every pipeline that strands.
void run_stranding_rule(benchmark::State& state, RuleId id, bool only_unchanged) {
  // Adds nothing to `run_rule`. The setup these rules need arrives with the corpus, which
  // `run_pass` requests with the full table from `all::forecasters()`; a corpus parsed without
  // that table would have them measure different rows.
  run_rule(state, id, only_unchanged);
}
void BM_AlignMatchCaseNothingToChange(benchmark::State& state) {
  run_stranding_rule(state, RuleId::kAlignMatchCase, true);
}
void BM_AlignMatchCaseEveryFile(benchmark::State& state) { run_stranding_rule(state, RuleId::kAlignMatchCase, false); }
BENCHMARK(BM_AlignMatchCaseNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignMatchCaseEveryFile)->Unit(benchmark::kMillisecond);
void BM_AlignColonsNothingToChange(benchmark::State& state) { run_stranding_rule(state, RuleId::kAlignColons, true); }
void BM_AlignColonsEveryFile(benchmark::State& state) { run_stranding_rule(state, RuleId::kAlignColons, false); }
BENCHMARK(BM_AlignColonsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignColonsEveryFile)->Unit(benchmark::kMillisecond);
void BM_SpaceStatementsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kSpaceStatements, true); }
void BM_SpaceStatementsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kSpaceStatements, false); }
BENCHMARK(BM_SpaceStatementsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpaceStatementsEveryFile)->Unit(benchmark::kMillisecond);

void BM_NormalizeCommentSpacingNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kNormalizeCommentSpacing, true);
}
void BM_NormalizeCommentSpacingEveryFile(benchmark::State& state) {
  run_rule(state, RuleId::kNormalizeCommentSpacing, false);
}
BENCHMARK(BM_NormalizeCommentSpacingNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeCommentSpacingEveryFile)->Unit(benchmark::kMillisecond);

// The nothing-to-change run of an align rule may consist largely of files with little to align.
// The own-output run further down times the same rule on files whose tables are already written.
void BM_AlignEqualsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kAlignEquals, true); }
void BM_AlignEqualsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kAlignEquals, false); }
BENCHMARK(BM_AlignEqualsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignEqualsEveryFile)->Unit(benchmark::kMillisecond);
void BM_AlignCommentsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kAlignComments, true); }
void BM_AlignCommentsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kAlignComments, false); }
BENCHMARK(BM_AlignCommentsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignCommentsEveryFile)->Unit(benchmark::kMillisecond);
void BM_AlignImportsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kAlignImports, true); }
void BM_AlignImportsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kAlignImports, false); }
BENCHMARK(BM_AlignImportsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignImportsEveryFile)->Unit(benchmark::kMillisecond);
void BM_AlignComparisonsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kAlignComparisons, true); }
void BM_AlignComparisonsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kAlignComparisons, false); }
BENCHMARK(BM_AlignComparisonsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignComparisonsEveryFile)->Unit(benchmark::kMillisecond);

/// The corpus as `id` leaves it: each file with the rule's fixes applied (edits that overlap an
/// earlier one wait for the next round) until it finds nothing more, at most four rounds.
std::vector<source::SourceContext> own_output(RuleId id, const config::Config& config = config::Config{}) {
  const testing::ParsedBenchCorpus& files = testing::parsed_bench_corpus(all::forecasters());
  std::unique_ptr<const Rule> rule = all::make_rule(id, config);
  std::vector<source::SourceContext> out;
  // A file adds at most one model to `out`, and does so only once the rule finds nothing in it.
  // The result can therefore hold fewer files than the corpus.
  for (const source::SourceContext& model : files.models) {
    std::string text(model.text());
    // The fourth round can only confirm: a file that needs three rounds of edits is found finished
    // in the fourth and kept, while one that still gets edits there is left out of the result.
    for (int round = 0; round < 4; ++round) {
      // The text is parsed again in each round because an edit's offsets hold only for the text it
      // was computed from.
      auto parsed = source::parse_source(text, "bench.py", source::SourceKind::kPython, {});
      if (!parsed.ok()) break;
      // A newly parsed model gets the corpus model's forecasters before the rule runs, so that the
      // rule foresees the same later changes here as it does on the corpus.
      parsed->set_forecasters(model.forecasters());
      std::vector<diagnostics::Edit> edits;
      // The edits of all fixes go into one list, and their grouping is not kept. When two fixes
      // overlap, the edits that fit are applied now and the rest are found again in the next
      // round.
      for (const auto& fix : rule->rewrite(*parsed)) edits.insert(edits.end(), fix.edits.begin(), fix.edits.end());
      // No edits means the text is a fixed point of the rule. The model kept is the one the rule
      // has just run on, so what that run stored in it is in place before the timing starts.
      if (edits.empty()) {
        out.push_back(std::move(*parsed));
        break;
      }
      // The splice below goes through the text once from left to right, so the edits have to come
      // in order of their start.
      std::sort(edits.begin(), edits.end());
      std::string next;
      // `at` is the end, in the old text, of the last edit applied. With `a  #b` and the edits
      // [1,3) to one space, [2,5), and a space inserted at 4: the first writes `a` and a space and
      // sets `at` to 3; the second starts at 2 and is skipped; the third copies `#`, adds its
      // space and sets `at` to 4. The tail `b` gives `a # b`.
      uint32_t at = 0;
      for (const auto& e : edits) {
        // An edit that starts exactly at `at` is still applied, so edits that merely touch both go
        // in; one that starts earlier would replace text already written.
        if (e.range.start < at) continue;
        next.append(text, at, e.range.start - at);
        next.append(e.content_text());
        at = e.range.end;
      }
      // Copies what follows the last edit. If that edit reached the end of the text, `at` equals
      // its length and nothing is added.
      next.append(text, at);
      // Replaced only now, since the loop above was still copying from the old text by its
      // offsets.
      text = std::move(next);
    }
  }
  return out;
}

/// Times `rewrite()` over the corpus as the rule itself leaves it (where it finds nothing).
void run_rule_on_own_output(benchmark::State& state, RuleId id, const config::Config& config = config::Config{}) {
  // Preparing these models parses and rewrites the corpus up to four times. It happens before the
  // timed loop, so it lengthens the run but not the reported time.
  std::vector<source::SourceContext> models = own_output(id, config);
  // Built from the same `config` as the models above. Under other settings the text would no
  // longer be the rule's fixed point, and the loop would time the making of fixes.
  std::unique_ptr<const Rule> rule = all::make_rule(id, config);
  size_t bytes = 0;
  for (const auto& model : models) bytes += model.text().size();
  // Also true when there are files but none of them parsed and settled within the rounds
  // `own_output` allows.
  if (models.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  for (auto _ : state) {
    for (const auto& model : models) benchmark::DoNotOptimize(rule->rewrite(model));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  // Counts the files that settled, which can be fewer than the every-file run reports for the same
  // rule.
  state.counters["files"] = static_cast<double>(models.size());
}
// Unlike the nothing-to-change run, which takes files the rule happens to leave alone, this one
// includes files the rule has rewritten, so its checks run in full on text already in final form.
void BM_NormalizeCommentSpacingOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kNormalizeCommentSpacing); }
BENCHMARK(BM_NormalizeCommentSpacingOwnOutput)->Unit(benchmark::kMillisecond);
void BM_AlignEqualsOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kAlignEquals); }
BENCHMARK(BM_AlignEqualsOwnOutput)->Unit(benchmark::kMillisecond);
void BM_AlignCommentsOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kAlignComments); }
BENCHMARK(BM_AlignCommentsOwnOutput)->Unit(benchmark::kMillisecond);
void BM_AlignImportsOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kAlignImports); }
BENCHMARK(BM_AlignImportsOwnOutput)->Unit(benchmark::kMillisecond);
void BM_AlignComparisonsOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kAlignComparisons); }
BENCHMARK(BM_AlignComparisonsOwnOutput)->Unit(benchmark::kMillisecond);
void BM_SpaceStatementsOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kSpaceStatements); }
BENCHMARK(BM_SpaceStatementsOwnOutput)->Unit(benchmark::kMillisecond);
void BM_ReflowCallsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kReflowCalls, true); }
void BM_ReflowCallsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kReflowCalls, false); }
BENCHMARK(BM_ReflowCallsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflowCallsEveryFile)->Unit(benchmark::kMillisecond);
void BM_BandConstantsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kBandConstants, true); }
void BM_BandConstantsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kBandConstants, false); }
// For a rule that moves statements, this times working out an order that is already in place. The
// every-file run above also pays for the edits on files whose order is not.
void BM_BandConstantsOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kBandConstants); }
BENCHMARK(BM_BandConstantsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandConstantsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandConstantsOwnOutput)->Unit(benchmark::kMillisecond);
void BM_ReflowSignaturesNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kReflowSignatures, true); }
void BM_ReflowSignaturesEveryFile(benchmark::State& state) { run_rule(state, RuleId::kReflowSignatures, false); }
BENCHMARK(BM_ReflowSignaturesNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflowSignaturesEveryFile)->Unit(benchmark::kMillisecond);
void BM_ReflowCollectionsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kReflowCollections, true); }
void BM_ReflowCollectionsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kReflowCollections, false); }
BENCHMARK(BM_ReflowCollectionsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflowCollectionsEveryFile)->Unit(benchmark::kMillisecond);

void BM_StripNoneReturnNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kStripNoneReturn, true); }
void BM_StripNoneReturnEveryFile(benchmark::State& state) { run_rule(state, RuleId::kStripNoneReturn, false); }
// Uses the default configuration for producing the text and for timing it, as do the other
// own-output runs that pass no configuration.
void BM_StripNoneReturnOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kStripNoneReturn); }
BENCHMARK(BM_StripNoneReturnNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripNoneReturnEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripNoneReturnOwnOutput)->Unit(benchmark::kMillisecond);
void BM_ShedRedundantBaseNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kShedRedundantBase, true); }
void BM_ShedRedundantBaseEveryFile(benchmark::State& state) { run_rule(state, RuleId::kShedRedundantBase, false); }
void BM_ShedRedundantBaseOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kShedRedundantBase); }
BENCHMARK(BM_ShedRedundantBaseNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShedRedundantBaseEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShedRedundantBaseOwnOutput)->Unit(benchmark::kMillisecond);
void BM_ShedSuperArgsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kShedSuperArgs, true); }
void BM_ShedSuperArgsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kShedSuperArgs, false); }
void BM_ShedSuperArgsOwnOutput(benchmark::State& state) { run_rule_on_own_output(state, RuleId::kShedSuperArgs); }
BENCHMARK(BM_ShedSuperArgsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShedSuperArgsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShedSuperArgsOwnOutput)->Unit(benchmark::kMillisecond);

void BM_PruneInertImportsNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kPruneInertImports, true);
}
void BM_PruneInertImportsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kPruneInertImports, false); }
void BM_PruneInertImportsOwnOutput(benchmark::State& state) {
  run_rule_on_own_output(state, RuleId::kPruneInertImports);
}
BENCHMARK(BM_PruneInertImportsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PruneInertImportsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PruneInertImportsOwnOutput)->Unit(benchmark::kMillisecond);

// wrap-docstrings reads its edits from the "rewraps" facet, which a model fills once; these time
// the analysis itself (`build_docstring_rewraps`), as the rule's first call on a model runs it.
std::vector<diagnostics::Fix> wrap_docstrings_fixes(const source::SourceContext& model) {
  // Made on the first call and kept, so later calls do not pay for reading the configuration. They
  // are the default settings: a configuration given to `run_pass` would change the rule object but
  // not what this function does.
  static const WrapDocstringsSettings settings = settings_from_config<RuleId::kWrapDocstrings>(config::Config{});
  std::vector<diagnostics::Fix> fixes;
  for (auto& rewrap : primitives::rewrap::build_docstring_rewraps(settings, model).rewraps) {
    // An entry without an edit adds no fix, so an empty result means that no docstring needs
    // rewrapping. The edit can be moved out because the analysis was built for this call alone and
    // is discarded afterwards.
    if (rewrap.edit) fixes.push_back(diagnostics::Fix{{std::move(*rewrap.edit)}});
  }
  return fixes;
}
void run_wrap_docstrings(benchmark::State& state, bool only_unchanged) {
  // The rule object is ignored, since calling its `rewrite()` would read the stored facet from the
  // second pass on and time a lookup.
  run_pass(state, RuleId::kWrapDocstrings, only_unchanged,
           [](const Rule&, const source::SourceContext& model) { return wrap_docstrings_fixes(model); });
}
void BM_WrapDocstringsNothingToChange(benchmark::State& state) { run_wrap_docstrings(state, true); }
void BM_WrapDocstringsEveryFile(benchmark::State& state) { run_wrap_docstrings(state, false); }
void BM_WrapDocstringsOwnOutput(benchmark::State& state) {
  // This does not go through `run_rule_on_own_output`, whose loop calls `rewrite()` and would read
  // the facet already filled while the output was prepared. `own_output` itself can use
  // `rewrite()`, because it parses a new model in each round and so starts without a stored facet.
  std::vector<source::SourceContext> models = own_output(RuleId::kWrapDocstrings);
  size_t bytes = 0;
  for (const auto& model : models) bytes += model.text().size();
  if (models.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  size_t results = 0;
  // Counted in a pass of its own before the timing, so that the loop below contains nothing but
  // the analysis.
  for (const auto& model : models) results += wrap_docstrings_fixes(model).size();
  for (auto _ : state) {
    for (const auto& model : models) benchmark::DoNotOptimize(wrap_docstrings_fixes(model));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(models.size());
  state.counters["results"] = static_cast<double>(results);  // must be 0: the output is a fixed point
}
BENCHMARK(BM_WrapDocstringsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapDocstringsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapDocstringsOwnOutput)->Unit(benchmark::kMillisecond);

void BM_StackAdjacentStringsNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kStackAdjacentStrings, true);
}
void BM_StackAdjacentStringsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kStackAdjacentStrings, false); }
BENCHMARK(BM_StackAdjacentStringsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackAdjacentStringsEveryFile)->Unit(benchmark::kMillisecond);
// The rule hands out an analysis the model keeps: time its builder, not the cached read.
void run_build_chains(benchmark::State& state, bool only_unchanged) {
  run_pass(state, RuleId::kStackMethodChains, only_unchanged, [](const Rule& rule, const source::SourceContext& model) {
    // The cast holds because `run_pass` builds the rule from the id given above; with another id
    // it would be undefined behaviour. Taking the settings from the rule keeps them in step with
    // the configuration it was built from.
    const auto& chains = static_cast<const stack_method_chains::StackMethodChains&>(rule);
    return stack_method_chains::build_chains(chains.settings(), model);
  });
}
void BM_StackMethodChainsNothingToChange(benchmark::State& state) { run_build_chains(state, true); }
void BM_StackMethodChainsEveryFile(benchmark::State& state) { run_build_chains(state, false); }
BENCHMARK(BM_StackMethodChainsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackMethodChainsEveryFile)->Unit(benchmark::kMillisecond);

void BM_ReflowImportsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kReflowImports, true); }
void BM_ReflowImportsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kReflowImports, false); }
BENCHMARK(BM_ReflowImportsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflowImportsEveryFile)->Unit(benchmark::kMillisecond);
// modernize-annotations changes nothing without a target version: these run with 3.10.
config::Config target_310() {
  // A function rather than a shared constant, so each caller gets a copy of its own. The timed
  // rule and the own-output text below both have to use this target.
  config::Config config;
  config.target_version = config::PythonVersion{3, 10};
  return config;
}
void run_modernize_annotations(benchmark::State& state, bool only_unchanged) {
  // The configuration is the last argument of `run_pass`; left out, it would fall back to the
  // default one, which has no target version.
  run_pass(state, RuleId::kModernizeAnnotations, only_unchanged,
           [](const Rule& rule, const source::SourceContext& model) { return rule.rewrite(model); }, target_310());
}
void BM_ModernizeAnnotationsNothingToChange(benchmark::State& state) { run_modernize_annotations(state, true); }
void BM_ModernizeAnnotationsEveryFile(benchmark::State& state) { run_modernize_annotations(state, false); }
void BM_ModernizeAnnotationsOwnOutput(benchmark::State& state) {
  // The target is passed once and serves both steps, the writing of the output and its timing.
  // Without it the rule would change nothing, and the run would measure the untouched corpus.
  run_rule_on_own_output(state, RuleId::kModernizeAnnotations, target_310());
}
BENCHMARK(BM_ModernizeAnnotationsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModernizeAnnotationsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModernizeAnnotationsOwnOutput)->Unit(benchmark::kMillisecond);
// The analyses it reads (rewraps, chains, framed, expanded) are the model's, built by the choosing
// run as the rewriting rules would have built them; the timing holds the lines' measurement, the
// signature forecast, the scan and the verdicts.
void BM_LineOverflowNothingToChange(benchmark::State& state) { run_lint(state, RuleId::kLineOverflow, true); }
void BM_LineOverflowEveryFile(benchmark::State& state) { run_lint(state, RuleId::kLineOverflow, false); }
BENCHMARK(BM_LineOverflowNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineOverflowEveryFile)->Unit(benchmark::kMillisecond);
void BM_AlphabetizeSiblingsNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kAlphabetizeSiblings, true);
}
void BM_AlphabetizeSiblingsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kAlphabetizeSiblings, false); }
void BM_AlphabetizeSiblingsOwnOutput(benchmark::State& state) {
  // The text is sorted before the timing starts, so this measures the check of siblings that
  // already stand in the rule's order, on the files that settled.
  run_rule_on_own_output(state, RuleId::kAlphabetizeSiblings);
}
BENCHMARK(BM_AlphabetizeSiblingsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphabetizeSiblingsEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphabetizeSiblingsOwnOutput)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::rules
