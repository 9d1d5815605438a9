#include <benchmark/benchmark.h>

#include <string>

#include "source/line_index.h"
#include "source/lines.h"

namespace velin::source {
namespace {

std::string make_text(size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += i % 7 == 0 ? "    # a comment line\n" : "    value_" + std::to_string(i) + " = call(a, b)\n";
  return text;
}

void BM_LineIndexBuild(benchmark::State& state) {
  std::string text = make_text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(LineIndex::build(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineIndexBuild)->Arg(100000);

void BM_LineNumberLookup(benchmark::State& state) {
  std::string text = make_text(static_cast<size_t>(state.range(0)));
  LineIndex index = LineIndex::build(text);
  uint32_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.line_number(offset));
    offset = (offset + 4099) % static_cast<uint32_t>(text.size());
  }
}
BENCHMARK(BM_LineNumberLookup)->Arg(100000);

void BM_OwnLineTest(benchmark::State& state) {
  std::string text = make_text(static_cast<size_t>(state.range(0)));
  uint32_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(is_own_line_offset(text, offset));
    offset = (offset + 4099) % static_cast<uint32_t>(text.size());
  }
}
BENCHMARK(BM_OwnLineTest)->Arg(100000);

}  // namespace
}  // namespace velin::source
