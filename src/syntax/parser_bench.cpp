// Lex + parse throughput and arena size over a corpus of Python files: $VELIN_BENCH_CORPUS (a
// directory), else the standard library of the python3 on PATH.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/testing/bench_corpus.h"
#include "syntax/parser.h"

namespace {

/// The corpus files that parse (files with deliberate syntax errors would measure error paths).
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = velin::testing::load_bench_corpus(
      [](const std::string& text) { return velin::syntax::parse_module(text).has_value(); });
  return files;
}

void BM_LexParseStdlib(benchmark::State& state) {
  const auto& files = corpus();
  if (files.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS to a directory of .py files");
    return;
  }
  size_t bytes = 0;
  for (const auto& text : files) bytes += text.size();
  size_t arena_bytes = 0;
  size_t arena_reserved = 0;
  size_t worst_ratio_permille = 0;
  size_t worst_size = 0;  // the worst file's length, to find it by
  for (auto _ : state) {
    arena_bytes = 0;
    arena_reserved = 0;
    for (const auto& text : files) {
      auto parsed = velin::syntax::parse_module(text);
      benchmark::DoNotOptimize(parsed->module);
      arena_bytes += parsed->arena.bytes_used();
      arena_reserved += parsed->arena.bytes_reserved();
      if (text.size() > 4096 && parsed->arena.bytes_used() * 1000 / text.size() > worst_ratio_permille) {
        worst_ratio_permille = parsed->arena.bytes_used() * 1000 / text.size();
        worst_size = text.size();
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["arena_per_source"] = static_cast<double>(arena_bytes) / static_cast<double>(bytes);
  state.counters["reserved_per_source"] = static_cast<double>(arena_reserved) / static_cast<double>(bytes);
  state.counters["worst_file_ratio"] = static_cast<double>(worst_ratio_permille) / 1000.0;
  state.SetLabel("worst file: " + std::to_string(worst_size) + " bytes");
}
BENCHMARK(BM_LexParseStdlib)->Unit(benchmark::kMillisecond);

}  // namespace
