// The "columns" analysis over the parsed standard library of the python3 on PATH (or
// $VELIN_BENCH_CORPUS; bytes are source bytes), under the reservations of the default pipeline:
// a build per model, and a rebuild from the seed one edit leaves.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "config/config.h"
#include "rule_base/settings_from_config.h"
#include "rule_primitives/reserve/reservations.h"
#include "rules/all/factory.h"
#include "source/reparse/reparse_testing.h"
#include "source/testing/parsed_bench_corpus.h"

namespace {

using namespace velin;

const rules::Reservations& default_reservations() {
  static const rules::Reservations r = rules::reservations_from_config(config::Config{});
  return r;
}

void BM_BuildReservations(benchmark::State& state) {
  const testing::ParsedBenchCorpus& corpus = testing::parsed_bench_corpus(rules::all::forecasters());
  const rules::Reservations& r = default_reservations();
  size_t slots = 0;
  // The analyses the build reads (bindings, pending edits, reflow candidates) are built once per
  // model by their own accessors: warm them, so the loop times the columns build alone.
  for (const source::SourceContext& model : corpus.models) (void)primitives::reserve::build_reservations(r, model);
  for (auto _ : state) {
    for (const source::SourceContext& model : corpus.models) {
      const primitives::reserve::ColumnsAnalysis analysis = primitives::reserve::build_reservations(r, model);
      slots += analysis.slots.size();
    }
  }
  benchmark::DoNotOptimize(slots);
  state.SetBytesProcessed(state.iterations() * corpus.bytes);
}
BENCHMARK(BM_BuildReservations)->Unit(benchmark::kMillisecond);

/// The ten largest models, each reparsed after a one-character edit in its middle statement,
/// with the seed of its analysis.
struct Edited {
  std::vector<source::SourceContext> models;
  int64_t bytes = 0;
};

const Edited& edited_largest() {
  static const Edited edited = [] {
    const testing::ParsedBenchCorpus& corpus = testing::parsed_bench_corpus(rules::all::forecasters());
    std::vector<const source::SourceContext*> largest;
    for (const source::SourceContext& m : corpus.models)
      largest.push_back(&m);
    std::sort(largest.begin(), largest.end(),
              [](const auto* a, const auto* b) { return a->text().size() > b->text().size(); });
    largest.resize(std::min<size_t>(largest.size(), 10));
    Edited out;
    for (const source::SourceContext* m : largest) {
      auto model = source::parse_source(std::string(m->text()), "bench.py", source::SourceKind::kPython, {});
      if (model.ok()) model->set_forecasters(m->forecasters());
      if (!model.ok() || model->module().body.empty()) continue;
      (void)primitives::reserve::carried_columns(*model, default_reservations());
      const syntax::Stmt& middle = *model->module().body[model->module().body.size() / 2];
      std::vector<primitives::edit::Edit> edits{primitives::edit::Edit::insertion(middle.range.end, " ")};
      auto next = source::reparse::testing::reparse_with_edits(std::move(*model), edits);
      if (!next) continue;
      out.bytes += static_cast<int64_t>(next->text().size());
      out.models.push_back(std::move(*next));
    }
    return out;
  }();
  return edited;
}

void BM_BuildReservationsLargest(benchmark::State& state) {
  const Edited& edited = edited_largest();
  for (auto _ : state) {
    for (const source::SourceContext& model : edited.models) {
      benchmark::DoNotOptimize(primitives::reserve::build_reservations(default_reservations(), model));
    }
  }
  state.SetBytesProcessed(state.iterations() * edited.bytes);
}
BENCHMARK(BM_BuildReservationsLargest)->Unit(benchmark::kMillisecond);

void BM_RebuildReservationsLargest(benchmark::State& state) {
  const Edited& edited = edited_largest();
  for (auto _ : state) {
    for (const source::SourceContext& model : edited.models) {
      benchmark::DoNotOptimize(primitives::reserve::init_columns(default_reservations(), model));
    }
  }
  state.SetBytesProcessed(state.iterations() * edited.bytes);
}
BENCHMARK(BM_RebuildReservationsLargest)->Unit(benchmark::kMillisecond);

}  // namespace
