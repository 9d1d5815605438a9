// The unified diff of a large source with scattered changes, as `format --diff` meets it.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <fmt/format.h>

#include "diff/diff.h"

namespace {

/// A Python-like text of `lines` lines (with the blank and repeated lines real code has) and a
/// copy with about one line in `every` reformatted.
std::pair<std::string, std::string> make_texts(size_t lines, size_t every) {
  std::mt19937 rng(42);
  std::string old_text, new_text;
  for (size_t i = 0; i < lines; ++i) {
    std::string line;
    switch (i % 8) {
      case 0: line = fmt::format("def function_{}(a, b):\n", i); break;
      case 1: line = "    \"\"\"Docstring.\"\"\"\n"; break;
      case 2: line = fmt::format("    value = a + b * {}\n", i % 97); break;
      case 3: line = "    if value:\n"; break;
      case 4: line = "        return value\n"; break;
      case 5: line = "    return None\n"; break;
      default: line = "\n"; break;
    }
    old_text += line;
    if (rng() % every == 0) {
      new_text += "    value=a+b  # reformatted\n";
      if (rng() % 2 == 0) new_text += line;
    } else if (rng() % (every * 2) != 0) {
      new_text += line;
    }
  }
  return {old_text, new_text};
}

void BM_UnifiedDiff(benchmark::State& state) {
  const auto [old_text, new_text] = make_texts(static_cast<size_t>(state.range(0)), 50);
  std::string out;
  for (auto _ : state) {
    out.clear();
    velin::diff::write_file_diff(out, "big.py", old_text, new_text,
                                        velin::diff::DiffStyle::kBare);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (old_text.size() + new_text.size())));
  state.counters["diff_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_UnifiedDiff)->Arg(2'000)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace
