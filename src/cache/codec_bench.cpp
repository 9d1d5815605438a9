// Encoding and decoding a cache entry with many diagnostics: the cost of a cache hit beyond
// reading the file.
#include <benchmark/benchmark.h>

#include "cache/codec.h"

namespace velin::cache {
namespace {

CacheEntry entry_with(int count) {
  CacheEntry entry;
  for (int i = 0; i < count; ++i) {
    auto offset = static_cast<uint32_t>(i * 40);
    if (i % 4 == 0) {
      entry.diagnostics.push_back(diagnostics::Diagnostic{
          .message = "numbered step comment narrates the code",
          .rule = rules::RuleId::kStepNarration,
          .range = {offset, offset + 12},
          .severity = diagnostics::Severity::kLint});
    } else {
      rules::RuleId rule = i % 2 == 0 ? rules::RuleId::kAlignEquals : rules::RuleId::kNormalizeLiterals;
      entry.diagnostics.push_back(diagnostics::Diagnostic{
          .message = std::string(rules::rule_row(rule).description),
          .fix = diagnostics::DiagnosticFix{.edits = {primitives::edit::Edit::replacement({offset, offset + 3}, "  "),
                                                      primitives::edit::Edit::insertion(offset + 9, "'text'")}},
          .rule = rule,
          .range = {offset, offset + 9},
          .severity = diagnostics::Severity::kFormat});
    }
  }
  entry.rewrite = Rewritten{RewrittenSource{std::string(static_cast<size_t>(count) * 40, 'x')}};
  return entry;
}

void BM_EncodeEntry(benchmark::State& state) {
  CacheEntry entry = entry_with(static_cast<int>(state.range(0)));
  std::string bytes;
  for (auto _ : state) {
    bytes.clear();
    encode_entry_to(entry, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_EncodeEntry)->Arg(10)->Arg(1000)->Arg(10000);

// Args: the diagnostic count, and 1 to keep only what the run's totals count.
void BM_DecodeEntry(benchmark::State& state) {
  std::string bytes = encode_entry(entry_with(static_cast<int>(state.range(0))));
  EntryDetail detail = state.range(1) != 0 ? EntryDetail::kTotals : EntryDetail::kWhole;
  for (auto _ : state) {
    auto entry = decode_entry(bytes, detail);
    benchmark::DoNotOptimize(entry.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeEntry)->ArgsProduct({{10, 1000, 10000}, {0, 1}});

}  // namespace
}  // namespace velin::cache
