// parse_source throughput over the local Python interpreter's standard library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "source/source_context.h"

namespace {

std::vector<std::string> load_corpus() {
  std::vector<std::string> texts;
  std::string root;
  if (FILE* pipe = popen("python3 -c 'import sysconfig;print(sysconfig.get_paths()[\"stdlib\"])'", "r")) {
    char buf[1024];
    if (std::fgets(buf, sizeof buf, pipe)) root = buf;
    pclose(pipe);
  }
  while (!root.empty() && (root.back() == '\n' || root.back() == '\r')) root.pop_back();
  if (root.empty()) return texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".py" || entry.path().string().find("site-packages") != std::string::npos) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    // Keep only files that parse, so the benchmark measures full model builds.
    if (velin::source::parse_source(text, "", velin::source::SourceKind::kPython, {}).ok()) texts.push_back(text);
  }
  return texts;
}

void BM_ParseSource(benchmark::State& state) {
  static const std::vector<std::string> corpus = load_corpus();
  if (corpus.empty()) {
    state.SkipWithError("no python3 standard library found");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& text : corpus) {
      auto model = velin::source::parse_source(text, "bench.py", velin::source::SourceKind::kPython, {});
      benchmark::DoNotOptimize(model);
      bytes += text.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ParseSource)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
