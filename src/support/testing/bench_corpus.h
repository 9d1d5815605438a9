// The corpus benchmarks measure over: $VELIN_BENCH_CORPUS (a directory of Python files), else the
// standard library of the python3 on PATH. Header-only, so benchmarks of any module can use it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velin::testing {

/// The corpus directory, or empty when there is none.
inline std::string bench_corpus_dir() {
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

/// Every `.py` file below `dir` (site-packages skipped), sorted by path.
inline std::vector<std::filesystem::path> bench_corpus_paths(const std::string& dir) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return paths;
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
  return paths;
}

inline std::string read_bench_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

/// The texts of the corpus files that `keep` accepts, in path order.
template <class Keep>
std::vector<std::string> load_bench_corpus(Keep keep) {
  std::vector<std::string> out;
  for (const auto& path : bench_corpus_paths(bench_corpus_dir())) {
    std::string text = read_bench_file(path);
    if (keep(text)) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace velin::testing
