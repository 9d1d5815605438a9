// The real rules' `rewrite()` over a parsed corpus: each rule alone, over the files where it finds
// nothing to change (the common case) and over every file. Parsing is outside the timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "rules/all/factory.h"
#include "source/source_context.h"
#include "testing/bench_corpus.h"

namespace velin::rules {
namespace {

struct Corpus {
  std::vector<source::SourceContext> models;
  std::vector<size_t> bytes;
};

const Corpus& corpus() {
  static const Corpus loaded = [] {
    Corpus out;
    for (std::string& text : testing::load_bench_corpus([](const std::string&) { return true; })) {
      size_t size = text.size();
      auto parsed = source::parse_source(std::move(text), "<bench>", source::SourceKind::kPython, {});
      if (!parsed) continue;
      out.models.push_back(std::move(*parsed));
      out.bytes.push_back(size);
    }
    return out;
  }();
  return loaded;
}

void run_rule(benchmark::State& state, RuleId id, bool only_unchanged) {
  const Corpus& files = corpus();
  std::unique_ptr<const Rule> rule = all::make_rule(id, config::Config{});
  std::vector<size_t> chosen;
  size_t bytes = 0;
  for (size_t i = 0; i < files.models.size(); ++i) {
    if (only_unchanged && !rule->rewrite(files.models[i]).empty()) continue;
    chosen.push_back(i);
    bytes += files.bytes[i];
  }
  if (chosen.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  for (auto _ : state) {
    for (size_t i : chosen) benchmark::DoNotOptimize(rule->rewrite(files.models[i]));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(chosen.size());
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

void BM_GroupImportsNothingToChange(benchmark::State& state) { run_rule(state, RuleId::kGroupImports, true); }
void BM_GroupImportsEveryFile(benchmark::State& state) { run_rule(state, RuleId::kGroupImports, false); }
BENCHMARK(BM_GroupImportsNothingToChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupImportsEveryFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::rules
