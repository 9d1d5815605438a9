// The build of the "stranded" analysis over the whole text of every file of a parsed corpus,
// outside the facet cache (which would answer every repeat from the first build).
#include <benchmark/benchmark.h>

#include "rule_primitives/padding_build/build_stranded.h"
#include "source/testing/parsed_bench_corpus.h"

namespace velin::primitives::padding {
namespace {

void BM_BuildStranded(benchmark::State& state) {
  const testing::ParsedBenchCorpus& files = testing::parsed_bench_corpus();
  size_t bytes = 0;
  for (const auto& model : files.models) bytes += model.text().size();
  if (bytes == 0) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  const Stranding on{.enabled = true};
  size_t edits = 0;
  for (auto _ : state) {
    edits = 0;
    for (const auto& model : files.models) {
      const syntax::TextRange whole(0, static_cast<uint32_t>(model.text().size()));
      auto found = build_stranded(on, model, std::span(&whole, 1));
      edits += found.size();
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_BuildStranded)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::primitives::padding
