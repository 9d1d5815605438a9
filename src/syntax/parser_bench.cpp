// Lex + parse throughput and arena size over a corpus of Python files: $VELIN_BENCH_CORPUS (a
// directory), else the standard library of the python3 on PATH.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/parser.h"

namespace {

std::string corpus_dir() {
  if (const char* dir = std::getenv("VELIN_BENCH_CORPUS")) return dir;
  std::string out;
  if (FILE* p = popen("python3 -c 'import sysconfig; print(sysconfig.get_paths()[\"stdlib\"])'", "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

/// The corpus files that parse (files with deliberate syntax errors would measure error paths).
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    const std::string dir = corpus_dir();
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return out;
    std::vector<std::filesystem::path> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const auto& path = it->path();
      if (it->is_directory(ec) && path.filename() == "site-packages") {
        it.disable_recursion_pending();
        continue;
      }
      if (path.extension() == ".py" && it->is_regular_file(ec)) paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream buffer;
      buffer << in.rdbuf();
      std::string text = std::move(buffer).str();
      if (velin::syntax::parse_module(text).has_value()) out.push_back(std::move(text));
    }
    return out;
  }();
  return files;
}

void BM_LexParseStdlib(benchmark::State& state) {
  const auto& files = corpus();
  if (files.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS to a directory of .py files");
    return;
  }
  size_t bytes = 0;
  for (const auto& text : files) bytes += text.size();
  size_t arena_bytes = 0;
  size_t arena_reserved = 0;
  size_t worst_ratio_permille = 0;
  for (auto _ : state) {
    arena_bytes = 0;
    arena_reserved = 0;
    for (const auto& text : files) {
      auto parsed = velin::syntax::parse_module(text);
      benchmark::DoNotOptimize(parsed->module);
      arena_bytes += parsed->arena.bytes_used();
      arena_reserved += parsed->arena.bytes_reserved();
      if (text.size() > 4096) {
        worst_ratio_permille = std::max(worst_ratio_permille, parsed->arena.bytes_used() * 1000 / text.size());
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["arena_per_source"] = static_cast<double>(arena_bytes) / static_cast<double>(bytes);
  state.counters["reserved_per_source"] = static_cast<double>(arena_reserved) / static_cast<double>(bytes);
  state.counters["worst_file_ratio"] = static_cast<double>(worst_ratio_permille) / 1000.0;
}
BENCHMARK(BM_LexParseStdlib)->Unit(benchmark::kMillisecond);

}  // namespace
