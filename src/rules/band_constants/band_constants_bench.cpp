// The band forecast (`plan_bands`) over the module body of every file of a parsed corpus, the
// binding table of each file built before the timing (every rule shares it).
#include <benchmark/benchmark.h>

#include "primitives/binding/binding_table.h"
#include "primitives/imports/runs.h"
#include "rules/band_constants/plan.h"
#include "source/context_queries.h"
#include "source/testing/parsed_bench_corpus.h"

namespace velin::rules::band_constants {
namespace {

void BM_PlanBands(benchmark::State& state) {
  const testing::ParsedBenchCorpus& files = testing::parsed_bench_corpus();
  if (files.models.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  const BandConstantsSettings settings{
      .code_width = 88, .group_imports = true, .group_subcategories = true, .max_tiers = 2};
  size_t bytes = 0;
  for (const source::SourceContext& model : files.models) {
    benchmark::DoNotOptimize(primitives::binding::carried_bindings(model));
    bytes += model.text().size();
  }
  for (auto _ : state) {
    for (const source::SourceContext& model : files.models) {
      const source::Statements body = source::top_level_statements(model);
      benchmark::DoNotOptimize(
          plan_bands(settings, model, body, 0, primitives::imports::has_future_annotations(body)));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PlanBands)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::rules::band_constants

