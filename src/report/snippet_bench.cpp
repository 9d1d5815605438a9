// The text report's snippets: one stdlib file of about 2,000 lines with a finding on every tenth
// line, each with a fix, rendered plain and styled; and the same findings in a notebook whose cells
// are fifty lines long, where every window is a whole cell.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "report/snippet.h"
#include "support/testing/bench_corpus.h"

namespace velin::report {
namespace {

// The input all the benchmarks share. The offsets in `findings` and the line starts in `lines`
// refer to `text`, so the three hold together only while `text` stays unchanged; `cells` is read
// by the notebook run alone.
struct Fixture {
  std::string text;
  source::LineIndex lines;
  std::vector<diagnostics::Diagnostic> findings;
  outcome::NotebookIndex cells;
};

// The corpus file whose line count is nearest 2,000.
std::string pick_file() {
  std::string best;
  // Starts at the largest value so that the first file read is taken whatever its length; with no
  // paths the result stays empty.
  size_t best_distance = SIZE_MAX;
  for (const auto& path : testing::bench_corpus_paths(testing::bench_corpus_dir())) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    // The larger count comes first because the subtraction is unsigned: 1,990 and 2,010 lines both
    // give 10.
    size_t distance = lines > 2000 ? lines - 2000 : 2000 - lines;
    if (distance < best_distance) best_distance = distance, best = std::move(text);
    if (distance == 0) break;
  }
  return best;
}

const Fixture& fixture() {
  // Built on the first call and kept, so the corpus is read once however many benchmarks run.
  static const Fixture built = [] {
    Fixture out;
    out.text = pick_file();
    out.lines = source::LineIndex::build(out.text);
    size_t count = out.lines.line_count();
    for (size_t line = 1; line <= count; line += 10) {
      uint32_t start = out.lines.line_start_offset(line);
      // The last line has no next line to end at, so it ends with the text.
      uint32_t end = line < count ? out.lines.line_start_offset(line + 1) : static_cast<uint32_t>(out.text.size());
      while (end > start && (out.text[end - 1] == '\n' || out.text[end - 1] == '\r')) --end;
      // The range leaves out the indentation; on a blank line `first` meets `end` and the range is
      // empty.
      uint32_t first = start;
      while (first < end && (out.text[first] == ' ' || out.text[first] == '\t')) ++first;
      diagnostics::Diagnostic finding{.message = "a finding on this line",
                                      .rule = rules::RuleId::kStepNarration,
                                      .range = {first, end}};
      diagnostics::DiagnosticFix fix;
      // Puts the range's own text back with a suffix, so each patch changes one line and adds no
      // line break.
      fix.edits.push_back(primitives::edit::Edit{out.text.substr(first, end - first) + "  # fixed", {first, end}});
      finding.fix = std::move(fix);
      out.findings.push_back(std::move(finding));
    }
    // Rows 1, 51 and 101 open cells 1, 2 and 3.
    for (uint64_t row = 1, cell = 1; row <= count; row += 50, ++cell) out.cells.push_back({row, cell});
    return out;
  }();
  return built;
}

void render(benchmark::State& state, bool styled, bool notebook) {
  const Fixture& data = fixture();
  if (data.findings.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  source::SourceFile file{.name = "a.py", .text = data.text, .line_index = data.lines};
  SnippetRenderer renderer{.styled = styled};
  for (auto _ : state) {
    benchmark::DoNotOptimize(render_text_diagnostics(renderer, data.findings, file, notebook ? &data.cells : nullptr));
  }
  // Counts findings, not reports: 10 iterations over 200 findings make 2,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.findings.size()));
  state.counters["lines"] = static_cast<double>(data.lines.line_count());
}

void BM_SnippetsPlain(benchmark::State& state) { render(state, false, false); }
void BM_SnippetsStyled(benchmark::State& state) { render(state, true, false); }
void BM_SnippetsNotebookCells(benchmark::State& state) { render(state, false, true); }

BENCHMARK(BM_SnippetsPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsStyled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsNotebookCells)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::report

