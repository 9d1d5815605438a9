// velin-forecast-harness: the forecast-versus-outcome harness (harness.h) over files and trees
// of Python files, under the default configuration and the program's rule factory.
//
//   velin-forecast-harness [--every N] [--stdlib] [--quiet] PATH...
//
// A directory is walked for `.py` files (site-packages and __pycache__ skipped), in name order;
// `--stdlib` adds the standard library of the python3 on PATH; `--every N` takes one file in N
// of the sorted list (the first, then every Nth). Every mismatch is printed as
// "forecaster: file:line:column: detail", followed by the line before the place and the place's
// line as the rule saw them, each after "  | "; the last line is
// "N files, N forecasts compared, N mismatches" (", N declined" for collection orders the rule
// left unwritten, ", N unmatched" for blocks and collections not found again, ", N refused" for files
// that do not parse and ", N failed" for files whose pipeline failed, when any). The exit status is 1 when a forecast differs, 2 on a usage error or when no file was
// compared, 0 otherwise.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "forecast_harness/harness.h"
#include "rules/all/factory.h"
#include "support/testing/bench_corpus.h"

namespace {

namespace fs = std::filesystem;

void add_tree(const fs::path& root, std::vector<fs::path>& out) {
  std::error_code ec;
  if (fs::is_regular_file(root, ec)) {
    out.push_back(root);
    return;
  }
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (it->is_directory(ec)) {
      const std::string leaf = path.filename().string();
      if (leaf == "site-packages" || leaf == "__pycache__") it.disable_recursion_pending();
      continue;
    }
    if (path.extension() == ".py" && it->is_regular_file(ec)) out.push_back(path);
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

int usage() {
  std::fputs("usage: velin-forecast-harness [--every N] [--stdlib] [--quiet] PATH...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  size_t every = 1;
  bool quiet = false;
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--every" && i + 1 < argc) {
      every = std::max<size_t>(1, std::stoul(argv[++i]));
    } else if (arg == "--stdlib") {
      const std::string dir = velin::testing::bench_corpus_dir();
      if (dir.empty()) {
        std::fputs("velin-forecast-harness: no python3 standard library found\n", stderr);
        return 2;
      }
      roots.emplace_back(dir);
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg.starts_with("-")) {
      return usage();
    } else {
      roots.emplace_back(arg);
    }
  }
  if (roots.empty()) return usage();
  std::vector<fs::path> files;
  for (const fs::path& root : roots) {
    std::vector<fs::path> tree;
    add_tree(root, tree);
    std::sort(tree.begin(), tree.end());
    files.insert(files.end(), tree.begin(), tree.end());
  }
  velin::forecast_harness::Harness harness(velin::config::Config{}, velin::rules::all::factory());
  size_t mismatches = 0;
  for (size_t i = 0; i < files.size(); i += every) {
    std::vector<velin::forecast_harness::Mismatch> found;
    harness.check(files[i].string(), read_file(files[i]), found);
    mismatches += found.size();
    if (!quiet) {
      for (const auto& m : found) {
        std::printf("%s\n", m.text().c_str());
        std::string context = m.context;
        if (!context.empty() && context.back() == '\n') context.pop_back();
        for (size_t at = 0, end = 0; at <= context.size(); at = end + 1) {
          end = std::min(context.find('\n', at), context.size());
          std::printf("  | %.*s\n", static_cast<int>(end - at), context.data() + at);
        }
      }
      std::fflush(stdout);
    }
  }
  const velin::forecast_harness::Tally& tally = harness.tally();
  std::printf("%zu files, %zu forecasts compared, %zu mismatches", tally.files, tally.forecasts, mismatches);
  if (tally.declined > 0) std::printf(", %zu declined", tally.declined);
  if (tally.unmatched > 0) std::printf(", %zu unmatched", tally.unmatched);
  if (tally.refused > 0) std::printf(", %zu refused", tally.refused);
  if (tally.failed > 0) std::printf(", %zu failed", tally.failed);
  std::printf("\n");
  if (mismatches > 0) return 1;
  return tally.files == 0 ? 2 : 0;
}
