// The sort forecast of alphabetize-siblings (`planned_sort_ranges`) over the parsed standard
// library ($VELIN_BENCH_CORPUS, else the standard library of python3), under the settings of the
// default pipeline, as the "columns" build asks for it (no kept plans). Bytes are source bytes.
#include <benchmark/benchmark.h>

#include "config/config.h"
#include "rule_base/settings_from_config.h"
#include "rules/alphabetize_siblings/body_plan.h"
#include "source/testing/parsed_bench_corpus.h"

namespace {

using namespace velin;

void BM_PlannedSortRanges(benchmark::State& state) {
  const testing::ParsedBenchCorpus& corpus = testing::parsed_bench_corpus();
  const rules::Reservations reservations = rules::reservations_from_config(config::Config{});
  const rules::AlphabetizeSiblingsSettings& settings = *reservations.sorts;
  size_t moves = 0;
  // The binding table the planner reads is built once per model by its accessor: warm it.
  for (const source::SourceContext& model : corpus.models) (void)rules::alphabetize_siblings::planned_sort_ranges(settings, model);
  for (auto _ : state) {
    for (const source::SourceContext& model : corpus.models) {
      moves += rules::alphabetize_siblings::planned_sort_ranges(settings, model).size();
    }
  }
  benchmark::DoNotOptimize(moves);
  state.SetBytesProcessed(state.iterations() * corpus.bytes);
}
BENCHMARK(BM_PlannedSortRanges)->Unit(benchmark::kMillisecond);

}  // namespace
