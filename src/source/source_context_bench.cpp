// parse_source throughput over $VELIN_BENCH_CORPUS, else the standard library of python3.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "source/source_context.h"
#include "support/testing/bench_corpus.h"

namespace {

std::vector<std::string> load_corpus() {
  // Only files that parse, so the benchmark measures full model builds.
  return velin::testing::load_bench_corpus([](const std::string& text) {
    return velin::source::parse_source(text, "", velin::source::SourceKind::kPython, {}).ok();
  });
}

void BM_ParseSource(benchmark::State& state) {
  static const std::vector<std::string> corpus = load_corpus();
  if (corpus.empty()) {
    state.SkipWithError("no python3 standard library found");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& text : corpus) {
      auto model = velin::source::parse_source(text, "bench.py", velin::source::SourceKind::kPython, {});
      benchmark::DoNotOptimize(model);
      bytes += text.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ParseSource)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
