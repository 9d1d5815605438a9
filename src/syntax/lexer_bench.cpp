// Tokenizer throughput over a corpus of Python files: $VELIN_BENCH_CORPUS (a directory), else the
// standard library of the python3 on PATH.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/testing/bench_corpus.h"
#include "syntax/lexer.h"

namespace {

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files =
      velin::testing::load_bench_corpus([](const std::string&) { return true; });
  return files;
}

void BM_LexStdlib(benchmark::State& state) {
  const auto& files = corpus();
  if (files.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS to a directory of .py files");
    return;
  }
  size_t bytes = 0;
  size_t tokens = 0;
  for (const auto& text : files) bytes += text.size();
  for (auto _ : state) {
    for (const auto& text : files) {
      auto lexed = velin::syntax::lex_module(text);
      tokens += lexed.tokens.size();
      benchmark::DoNotOptimize(lexed.tokens.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["tokens_per_iter"] = static_cast<double>(tokens / state.iterations());
}
BENCHMARK(BM_LexStdlib)->Unit(benchmark::kMillisecond);

}  // namespace
