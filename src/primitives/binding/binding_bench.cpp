// The binding table over the parsed standard library of the python3 on PATH (or
// $VELIN_BENCH_CORPUS): the build, its carry through a blank-line batch per file (bytes are
// source bytes), `module_function_references` over a generated module of about 1 MB, and the
// build over N assignments `v<i> = <i>` for N = 10,000 ... 40,000: names that differ only in
// their last bytes, whose time doubles with N while their hashes spread over the index.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "primitives/binding/binding_table.h"
#include "source/reparse/reparse_testing.h"
#include "source/source_context.h"
#include "source/testing/parsed_bench_corpus.h"

namespace {

using namespace velin;
using primitives::binding::BindingTable;

using ParsedCorpus = testing::ParsedBenchCorpus;
const ParsedCorpus& corpus() { return testing::parsed_bench_corpus(); }

void BM_BuildBindingTable(benchmark::State& state) {
  const ParsedCorpus& c = corpus();
  for (auto _ : state) {
    for (const source::SourceContext& model : c.models) {
      BindingTable table = primitives::binding::build_binding_table(model.module());
      benchmark::DoNotOptimize(table.bindings.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_BuildBindingTable)->Unit(benchmark::kMillisecond);

void BM_CarryThroughBatch(benchmark::State& state) {
  const ParsedCorpus& c = corpus();
  std::vector<BindingTable> tables;
  std::vector<std::vector<primitives::edit::EditDelta>> deltas;
  for (const source::SourceContext& model : c.models) {
    tables.push_back(primitives::binding::build_binding_table(model.module()));
    std::vector<primitives::edit::Edit> edits;
    for (const syntax::Stmt* stmt : model.module().body) {
      uint32_t start = stmt->range.start;
      if (start > 0 && model.text()[start - 1] == '\n') edits.push_back(primitives::edit::Edit::insertion(start, "\n"));
    }
    deltas.push_back(source::reparse::testing::apply_edits(model.text(), edits).deltas);
  }
  for (auto _ : state) {
    for (size_t i = 0; i < tables.size(); ++i) {
      auto carried = BindingTable::carry_through_batch(tables[i], deltas[i]);
      benchmark::DoNotOptimize(carried);
    }
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_CarryThroughBatch)->Unit(benchmark::kMillisecond);

void BM_ModuleFunctionReferences1MB(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    std::string n = std::to_string(i);
    text += "def f" + n + "(a, b, c=1):\n    return g" + n + "(a) + f" + n + "(b, c)\n";
    text += "def g" + n + "(x):\n    return f" + n + "(x, x)\nv" + n + " = f" + n + "(1, 2) + g" + n + "(3)\n";
  }
  static source::SourceContext model = source::reparse::testing::parse_or_die(text);
  (void)primitives::binding::carried_bindings(model);
  for (auto _ : state) {
    auto references = primitives::binding::module_function_references(model);
    benchmark::DoNotOptimize(references.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ModuleFunctionReferences1MB)->Unit(benchmark::kMicrosecond);

void BM_BuildNumberedAssignments(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i)
    text += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  const source::SourceContext model = source::reparse::testing::parse_or_die(text);
  for (auto _ : state) {
    BindingTable table = primitives::binding::build_binding_table(model.module());
    benchmark::DoNotOptimize(table.bindings.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BuildNumberedAssignments)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
