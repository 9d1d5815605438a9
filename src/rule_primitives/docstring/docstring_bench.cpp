// The section parser and the entry members over every function, class and module docstring of
// the parsed corpus; the bytes counted are the docstrings' source text. Finding the docstrings is
// outside the timing.
#include <vector>

#include <benchmark/benchmark.h>

#include "rule_primitives/docstring/entries.h"
#include "source/testing/parsed_bench_corpus.h"

namespace velin::primitives::docstring {
namespace {

struct FileDocstrings {
  const source::SourceContext* model = nullptr;
  std::vector<const syntax::ExprStringLiteral*> literals;
};

std::vector<FileDocstrings> corpus_docstrings(int64_t& bytes) {
  std::vector<FileDocstrings> out;
  bytes = 0;
  for (const source::SourceContext& model : testing::parsed_bench_corpus().models) {
    FileDocstrings file{&model, module_docstrings(model.module())};
    for (const syntax::ExprStringLiteral* literal : file.literals) bytes += literal->range.length();
    if (!file.literals.empty()) out.push_back(std::move(file));
  }
  return out;
}

/// Times `run(file)` over every file that has a docstring.
template <class Run>
void run_docstrings(benchmark::State& state, Run run) {
  int64_t bytes = 0;
  const std::vector<FileDocstrings> files = corpus_docstrings(bytes);
  if (files.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  for (auto _ : state) {
    for (const FileDocstrings& file : files) run(file);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["docstrings"] = 0;
  for (const FileDocstrings& file : files) state.counters["docstrings"] += static_cast<double>(file.literals.size());
}

void BM_DocstringSections(benchmark::State& state) {
  run_docstrings(state, [](const FileDocstrings& file) {
    for (const syntax::ExprStringLiteral* literal : file.literals) {
      benchmark::DoNotOptimize(docstring_sections(*file.model, *literal));
    }
  });
}
// The sections parsed again inside, and each entry measured as aligner members.
void BM_AllDocstringEntries(benchmark::State& state) {
  run_docstrings(state, [](const FileDocstrings& file) {
    benchmark::DoNotOptimize(all_docstring_entries(*file.model, file.literals, {}));
  });
}
BENCHMARK(BM_DocstringSections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllDocstringEntries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::primitives::docstring
