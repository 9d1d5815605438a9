// The cost of a small edit batch through the incremental reparse against a full parse of the
// new text, for large files of $VELIN_BENCH_CORPUS (a directory) or of the standard library of
// the python3 on PATH. The batch renames one name inside a nested body near the middle of the
// file (and the next batch renames it back), so it re-parses one nested statement.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "source/reparse/reparse.h"
#include "source/reparse/reparse_testing.h"
#include "source/statement_queries.h"
#include "support/testing/bench_corpus.h"

namespace {

using namespace velin::source;
using namespace velin::source::reparse;

/// A Name token inside a nested simple statement near the middle of the text.
uint32_t nested_name_offset(const SourceContext& model) {
  const auto middle = static_cast<uint32_t>(model.text().size() / 2);
  Statements top = statements_of(model.module().body);
  for (const velin::syntax::Stmt* s : top) {
    if (s->range.end < middle) continue;
    const velin::syntax::Stmt* inner = s;
    while (true) {
      Statements body;
      if (inner->is<velin::syntax::StmtFunctionDef>()) body = statements_of(inner->as<velin::syntax::StmtFunctionDef>().body);
      else if (inner->is<velin::syntax::StmtClassDef>()) body = statements_of(inner->as<velin::syntax::StmtClassDef>().body);
      else if (!statement_suites(*inner).empty()) body = statement_suites(*inner)[0].statements;
      if (body.empty()) break;
      inner = body[body.size() / 2];
    }
    if (inner == s) continue;
    for (const Token& t : model.tokens()) {
      if (t.range.start >= inner->range.start && t.kind == velin::syntax::TokenKind::kName) return t.range.end;
    }
  }
  return 0;
}

/// The four largest parseable files of the corpus that have a nested body, largest first.
const std::vector<std::pair<std::string, std::string>>& large_files() {
  static const std::vector<std::pair<std::string, std::string>> files = [] {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    std::vector<std::pair<uintmax_t, std::filesystem::path>> sized;
    for (const auto& path : velin::testing::bench_corpus_paths(velin::testing::bench_corpus_dir())) {
      sized.emplace_back(std::filesystem::file_size(path, ec), path);
    }
    std::sort(sized.begin(), sized.end(), std::greater<>());
    for (const auto& [size, path] : sized) {
      if (out.size() == 4) break;
      std::string text = velin::testing::read_bench_file(path);
      auto parsed = parse_source(text, "<bench>", SourceKind::kPython, {});
      // Files made of one huge statement (generated tables) have no nested body to edit.
      if (parsed && nested_name_offset(*parsed) != 0) out.emplace_back(path.filename().string(), std::move(text));
    }
    return out;
  }();
  return files;
}

void BM_FullParse(benchmark::State& state) {
  const auto& files = large_files();
  if (static_cast<size_t>(state.range(0)) >= files.size()) return state.SkipWithError("corpus too small");
  const auto& [name, text] = files[state.range(0)];
  state.SetLabel(name + " " + std::to_string(text.size() / 1024) + " KiB");
  for (auto _ : state) {
    auto parsed = parse_source(text, "<bench>", SourceKind::kPython, {});
    benchmark::DoNotOptimize(parsed);
  }
}

void BM_ReparseSmallBatch(benchmark::State& state) {
  const auto& files = large_files();
  if (static_cast<size_t>(state.range(0)) >= files.size()) return state.SkipWithError("corpus too small");
  const auto& [name, text] = files[state.range(0)];
  state.SetLabel(name + " " + std::to_string(text.size() / 1024) + " KiB");
  std::optional<SourceContext> model;
  uint32_t at = 0;
  size_t chained = 0;
  bool renamed = false;
  for (auto _ : state) {
    if (!model || chained == 64) {  // a fresh model now and then, so that arenas do not pile up
      state.PauseTiming();
      model.emplace(parse_source(text, "<bench>", SourceKind::kPython, {}).value());
      at = nested_name_offset(*model);
      chained = 0;
      renamed = false;
      state.ResumeTiming();
    }
    std::vector<Edit> edits{renamed ? Edit::deletion({at, at + 2}) : Edit::insertion(at, "_x")};
    testing::AppliedBatch batch = testing::apply_edits(model->text(), edits);
    auto next = reparse_after_edits(std::move(*model), std::move(batch.text), "bench", batch.deltas, 0);
    if (!next) return state.SkipWithError("reparse refused the batch");
    model.emplace(std::move(*next));
    renamed = !renamed;
    ++chained;
  }
}

BENCHMARK(BM_FullParse)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReparseSmallBatch)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
