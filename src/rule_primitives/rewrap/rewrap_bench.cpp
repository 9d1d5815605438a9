// The "rewraps" analysis (grammar, walk and wrapping together) over every docstring of the parsed
// corpus: `build_docstring_rewraps` per file, its bytes counted as the docstrings' source text;
// the source's own rate is the counter "source_bytes_per_second".
#include <benchmark/benchmark.h>

#include "config/config.h"
#include "rule_base/rule.h"
#include "rule_primitives/docstring/grammar.h"
#include "rule_primitives/rewrap/walk.h"
#include "source/testing/parsed_bench_corpus.h"

namespace velin::primitives::rewrap {
namespace {

void BM_BuildDocstringRewraps(benchmark::State& state) {
  const rules::WrapDocstringsSettings settings =
      rules::settings_from_config<rules::RuleId::kWrapDocstrings>(config::Config{});
  const testing::ParsedBenchCorpus& files = testing::parsed_bench_corpus();
  int64_t docstring_bytes = 0;
  int64_t source_bytes = 0;
  for (const source::SourceContext& model : files.models) {
    source_bytes += static_cast<int64_t>(model.text().size());
    for (const syntax::ExprStringLiteral* literal : docstring::module_docstrings(model.module())) {
      docstring_bytes += literal->range.length();
    }
  }
  if (files.models.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  for (auto _ : state) {
    for (const source::SourceContext& model : files.models) {
      benchmark::DoNotOptimize(build_docstring_rewraps(settings, model));
    }
  }
  state.SetBytesProcessed(state.iterations() * docstring_bytes);
  state.counters["source_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(source_bytes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildDocstringRewraps)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::primitives::rewrap
