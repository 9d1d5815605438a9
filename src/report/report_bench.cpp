// The report emitters over 100,000 synthetic findings on one standard-library file (and over the
// first 10,000 of them, a report that stays in cache): GitHub annotations, JSON Lines and the
// SARIF log, each into an in-memory sink. A third of the findings carry a one-edit fix, as Format
// findings do; the rest are Lint findings.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "report/github_emitter.h"
#include "report/json_lines_emitter.h"
#include "report/sarif_emitter.h"
#include "support/testing/bench_corpus.h"

namespace {

using velin::diagnostics::Diagnostic;
using velin::syntax::TextRange;

constexpr size_t kFindings = 100'000;

struct Fixture {
  velin::source::SourceFile source;
  std::vector<Diagnostic> diagnostics;
};

// The largest corpus file of at most 200 KB, or a generated module without a corpus.
std::string stdlib_text() {
  std::vector<std::string> texts = velin::testing::load_bench_corpus([](const std::string& t) { return t.size() <= 200'000; });
  auto largest = std::max_element(texts.begin(), texts.end(),
                                  [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  if (largest != texts.end()) return *largest;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "def function_" + std::to_string(i) + "(a, b):\n    return a + b  # sum\n";
  return text;
}

const Fixture& fixture() {
  static const Fixture built = [] {
    Fixture f;
    f.source.name = "Lib/large module.py";
    f.source.text = stdlib_text();
    f.source.line_index = velin::source::LineIndex::build(f.source.text);
    std::mt19937 rng(7);
    const std::string& text = f.source.text;
    auto char_start = [&](size_t at) {
      while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
      return static_cast<uint32_t>(at);
    };
    for (size_t i = 0; i < kFindings; ++i) {
      uint32_t start = char_start(rng() % text.size());
      uint32_t end = char_start(std::min<size_t>(text.size(), start + rng() % 40));
      end = std::max(start, end);
      Diagnostic d{.message = "align consecutive trailing comments",
                   .rule = static_cast<velin::rules::RuleId>(rng() % velin::rules::kRuleCount),
                   .range = TextRange(start, end),
                   .severity = velin::diagnostics::Severity::kLint};
      if (i % 3 == 0) {
        d.fix = velin::diagnostics::DiagnosticFix{.edits = {velin::diagnostics::Edit::replacement(d.range, "value = 1")}};
        d.severity = velin::diagnostics::Severity::kFormat;
      }
      f.diagnostics.push_back(std::move(d));
    }
    return f;
  }();
  return built;
}

template <class EmitterT>
void BM_Report(benchmark::State& state) {
  const Fixture& f = fixture();
  std::span<const Diagnostic> findings(f.diagnostics.data(), static_cast<size_t>(state.range(0)));
  velin::report::ReportItem item{.diagnostics = findings, .source = &f.source};
  // The sink stands for standard output: each write is copied once, into a pipe-sized buffer.
  std::vector<char> pipe(64 * 1024);
  size_t written_bytes = 0;
  for (auto _ : state) {
    written_bytes = 0;
    EmitterT emitter([&](std::string_view bytes) -> velin::Result<void> {
      for (size_t at = 0; at < bytes.size(); at += pipe.size()) {
        size_t n = std::min(pipe.size(), bytes.size() - at);
        std::memcpy(pipe.data(), bytes.data() + at, n);
        benchmark::ClobberMemory();
      }
      written_bytes += bytes.size();
      return {};
    });
    auto written = velin::report::emit_report(emitter, std::span(&item, 1), velin::report::RunTotals{});
    benchmark::DoNotOptimize(written);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * findings.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written_bytes));
  state.counters["source_bytes"] = static_cast<double>(f.source.text.size());
}
BENCHMARK_TEMPLATE(BM_Report, velin::report::GithubEmitter)->Arg(10'000)->Arg(kFindings)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Report, velin::report::JsonLinesEmitter)->Arg(10'000)->Arg(kFindings)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Report, velin::report::SarifEmitter)->Arg(10'000)->Arg(kFindings)->Unit(benchmark::kMillisecond);

}  // namespace
