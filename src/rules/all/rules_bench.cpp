// The real rules' `rewrite()` over a parsed corpus: each rule alone, over the files where it finds
// nothing to change (the common case) and over every file. Parsing is outside the timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "rules/all/factory.h"
#include "source/source_context.h"
#include "testing/parsed_bench_corpus.h"

namespace velin::rules {
namespace {

/// Times `run(rule, model)` over the corpus files (those where it returns nothing when
/// `only_unchanged`). Choosing the files runs it once on each, which builds the facets the rule
/// reads (the binding table), so the timing holds the rule's own work.
template <class Run>
void run_pass(benchmark::State& state, RuleId id, bool only_unchanged, Run run) {
  const testing::ParsedBenchCorpus& files = testing::parsed_bench_corpus();
  std::unique_ptr<const Rule> rule = all::make_rule(id, config::Config{});
  std::vector<size_t> chosen;
  size_t bytes = 0;
  for (size_t i = 0; i < files.models.size(); ++i) {
    bool changes = !run(*rule, files.models[i]).empty();
    if (only_unchanged && changes) continue;
    chosen.push_back(i);
    bytes += files.models[i].text().size();
  }
  if (chosen.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  for (auto _ : state) {
    for (size_t i : chosen) benchmark::DoNotOptimize(run(*rule, files.models[i]));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(chosen.size());
}

void run_rule(benchmark::State& state, RuleId id, bool only_unchanged) {
  run_pass(state, id, only_unchanged,
           [](const Rule& rule, const source::SourceContext& model) { return rule.rewrite(model); });
}

void BM_StripTrailingCommasNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kStripTrailingCommas, true);
}
void BM_StripTrailingCommasEveryFile(benchmark::State& state) { run_rule(state, RuleId::kStripTrailingCommas, false); }
void BM_ShedBackslashContinuationsNothingToChange(benchmark::State& state) {
  run_rule(state, RuleId::kShedBackslashContinuations, true);
}
void BM_ShedBackslashContinuationsEveryFile(benchmark::State& state) {
  run_rule(state, RuleId::kShedBackslashContinuations, false);
}
BENCHMARK(BM_StripTrailingCommasNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripTrailingCommasEveryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShedBackslashContinuationsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShedBackslashContinuationsEveryFile)->Unit(benchmark::kMillisecond);

// A lint rule's `lint()` the same way.
void run_lint(benchmark::State& state, RuleId id, bool only_clean) {
  run_pass(state, id, only_clean,
           [](const Rule& rule, const source::SourceContext& model) { return rule.lint(model); });
}

void BM_StepNarrationNothingToChange(benchmark::State& state) {
  run_lint(state, RuleId::kStepNarration, true);
}
void BM_StepNarrationEveryFile(benchmark::State& state) { run_lint(state, RuleId::kStepNarration, false); }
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

void BM_ReflowCallsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kReflowCalls, true); }
void BM_ReflowCallsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kReflowCalls, false); }
BENCHMARK(BM_ReflowCallsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflowCallsEveryFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::rules
