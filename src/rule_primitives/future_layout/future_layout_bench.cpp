// The future layout's column query at 10,000 random token starts of the largest file of the
// corpus ($VELIN_BENCH_CORPUS, else the standard library of python3), with a slot on every tenth
// token, as an alignment pass might leave.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "rule_primitives/future_layout/future_layout.h"
#include "source/source_context.h"
#include "support/testing/bench_corpus.h"

namespace {

using namespace velin;

void BM_ColumnOfRandomOffsets(benchmark::State& state) {
  const std::vector<std::string> texts = testing::load_bench_corpus([](const std::string&) { return true; });
  if (texts.empty()) return state.SkipWithError("no corpus");
  const std::string& largest =
      *std::max_element(texts.begin(), texts.end(),
                        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  auto context = source::parse_source(largest, "largest.py", source::SourceKind::kPython, {});
  if (!context) return state.SkipWithError("the largest file does not parse");
  std::vector<uint32_t> starts;
  for (const syntax::Token& token : context->tokens())
    starts.push_back(token.range.start);
  std::mt19937 random(19);
  std::vector<uint32_t> offsets(10000);
  for (uint32_t& offset : offsets)
    offset = starts[random() % starts.size()];
  std::vector<primitives::columns::ColumnSlot> slots;
  for (size_t i = 0; i + 1 < starts.size(); i += 10) {
    slots.push_back({2, 0, syntax::TextRange(starts[i], starts[i + 1])});
  }
  const primitives::future_layout::FutureLayout future(*context, slots);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t offset : offsets)
      sum += future.column_of(offset);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(offsets.size()));
  state.counters["file_bytes"] = static_cast<double>(largest.size());
}
BENCHMARK(BM_ColumnOfRandomOffsets)->Unit(benchmark::kMicrosecond);

}  // namespace
