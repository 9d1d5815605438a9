/*
 * Times the edit primitives on generated source text: weaving a batch, rendering and measuring
 * single lines, sorting, and merging. Untimed setup builds the text and derives one small deletion
 * per line from it, already in source order and disjoint, so the order that weaving and merging
 * ask for holds from the start. Where a benchmark takes an argument, it is the number of lines and
 * therefore also the number of edits.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "source/edit/edit.h"
#include "source/edit/edit_widths.h"
#include "source/edit/forecast.h"

namespace velin::primitives::edit {
namespace {

// A synthetic module: `n` lines of `x_123 = foo(a, b)  # note`.
std::string make_text(size_t lines) {
  std::string text;
  // The index wraps at 1000, so names have at most three digits and line length hardly varies with
  // `lines`. Every line ends in a break, which `line_ranges` needs to emit it.
  for (size_t i = 0; i < lines; ++i) text += "x_" + std::to_string(i % 1000) + " = foo(a,   b)  # note\n";
  return text;
}

// One edit per line: collapse the run of spaces after the comma to one (a typical batch).
std::vector<Edit> make_edits(const std::string& text) {
  std::vector<Edit> edits;
  size_t pos = 0;
  while ((pos = text.find(",   ", pos)) != std::string::npos) {
    auto start = static_cast<uint32_t>(pos + 2);
    edits.push_back(Edit::deletion(TextRange(start, start + 2)));
    pos += 4;
  }
  return edits;
}

// The ranges of the lines of `text`, line breaks left out.
std::vector<TextRange> line_ranges(const std::string& text) {
  std::vector<TextRange> lines;
  uint32_t start = 0;
  for (uint32_t i = 0; i < text.size(); ++i) {
    // A range is emitted only at a line break, so text after the last break would yield none.
    if (text[i] == '\n') {
      lines.emplace_back(start, i);
      start = i + 1;
    }
  }
  return lines;
}

void BM_WeaveEdits(benchmark::State& state) {
  std::string text = make_text(static_cast<size_t>(state.range(0)));
  std::vector<Edit> edits = make_edits(text);
  TextRange whole(0, static_cast<uint32_t>(text.size()));
  for (auto _ : state) benchmark::DoNotOptimize(weave_edits(text, whole, edits));
  // Throughput counts bytes of source text read, not of the shorter woven result.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["edits"] = static_cast<double>(edits.size());
}
BENCHMARK(BM_WeaveEdits)->Arg(1000)->Arg(100000);

// Many small spans rendered against one pending batch: the two binary searches dominate.
void BM_ApplyEditsToSpanPerLine(benchmark::State& state) {
  std::string text = make_text(static_cast<size_t>(state.range(0)));
  std::vector<Edit> edits = make_edits(text);
  const std::vector<TextRange> lines = line_ranges(text);
  for (auto _ : state) {
    for (TextRange line : lines) benchmark::DoNotOptimize(apply_edits_to_span(text, line.start, line.end, edits));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_ApplyEditsToSpanPerLine)->Arg(1000)->Arg(100000);

// One line's width after a 1,000-edit `Forecast` (conversions and padding deletions merged), per
// line of the text: one binary search and a walk over the edits inside the line.
void BM_WidthRemovedByForecastPerLine(benchmark::State& state) {
  std::string text = make_text(1000);
  std::vector<Edit> stranded = make_edits(text);
  std::vector<Edit> fstrings;
  for (size_t pos = 0; (pos = text.find("foo(", pos)) != std::string::npos; pos += 4) {
    // Stops at half the deletion count: with 1,000 deletions, 500 replacements are made, all in
    // the first 500 lines.
    if (fstrings.size() * 2 < stranded.size()) {
      fstrings.push_back(Edit::replacement(TextRange(static_cast<uint32_t>(pos), static_cast<uint32_t>(pos + 3)), "f'{x}'"));
    }
  }
  stranded.resize(stranded.size() - fstrings.size());
  Forecast forecast = Forecast::merge(fstrings, stranded);
  const std::vector<TextRange> lines = line_ranges(text);
  for (auto _ : state) {
    for (TextRange line : lines) {
      benchmark::DoNotOptimize(width_removed_by_edits(text, forecast.edits(), line.start, line.end));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
  state.counters["edits"] = static_cast<double>(forecast.edits().size());
}
BENCHMARK(BM_WidthRemovedByForecastPerLine);

void BM_SortEditsDropOverlaps(benchmark::State& state) {
  std::string text = make_text(static_cast<size_t>(state.range(0)));
  std::vector<Edit> sorted = make_edits(text);
  std::vector<Edit> shuffled;
  // Even-indexed edits come first, then the odd ones: two ascending runs that the sort has to
  // interleave. No two edits overlap, so none is dropped.
  for (size_t i = 0; i < sorted.size(); i += 2) shuffled.push_back(sorted[i]);
  for (size_t i = 1; i < sorted.size(); i += 2) shuffled.push_back(sorted[i]);
  for (auto _ : state) {
    state.PauseTiming();
    // The sort consumes its argument, so each iteration needs a fresh copy, made while the clock
    // is paused.
    std::vector<Edit> input = shuffled;
    state.ResumeTiming();
    benchmark::DoNotOptimize(sort_edits_drop_overlaps(std::move(input)));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shuffled.size()));
}
BENCHMARK(BM_SortEditsDropOverlaps)->Arg(100000);

void BM_MergeOwned(benchmark::State& state) {
  std::string text = make_text(static_cast<size_t>(state.range(0)));
  std::vector<Edit> all = make_edits(text);
  std::vector<Edit> a, b;
  // Neighbouring edits go to different lists, so the merge has to switch lists at every step.
  for (size_t i = 0; i < all.size(); ++i) (i % 2 ? a : b).push_back(all[i]);
  for (auto _ : state) {
    state.PauseTiming();
    // Copies both lists outside the timed part, because merging moves the edits out.
    OwnedEditMerge merge(a, b);
    state.ResumeTiming();
    std::vector<Edit> out;
    out.reserve(all.size());
    while (auto e = merge_owned_edits_next(merge)) out.push_back(std::move(*e));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_MergeOwned)->Arg(100000);

}  // namespace
}  // namespace velin::primitives::edit
