// The balanced packing search over one run of 500 atomic elements: the row counts are tried in
// increasing order until the rows fit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rules/reflow_collections/rows.h"

namespace {

void BM_BalancedRowCount500Atomics(benchmark::State& state) {
  std::vector<uint64_t> widths;
  for (uint64_t i = 0; i < 500; ++i) widths.push_back(3 + i % 7);
  size_t rows = 0;
  for (auto _ : state) {
    rows = velin::rules::reflow_collections::balanced_row_count(84, false, 8, widths);
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BalancedRowCount500Atomics)->Unit(benchmark::kMicrosecond);

}  // namespace
