// The import run layout planner (`plan_import_runs`) over every statement body of a parsed
// corpus, with the default configuration's forecasts (align-imports and band-constants on), the
// binding table of each file built before the timing (every rule shares it).
#include <benchmark/benchmark.h>

#include "config/config.h"
#include "primitives/binding/binding_table.h"
#include "rule_base/settings_from_config.h"
#include "rules/reflow_imports/planner.h"
#include "source/body_walk.h"
#include "source/context_queries.h"
#include "source/testing/parsed_bench_corpus.h"
#include "support/narrow.h"

namespace velin::rules::reflow_imports {
namespace {

/// Plans every nested body of the walked statements.
struct PlanEveryBody {
  ReflowState& state;
  void examine(const syntax::Stmt& statement) {
    for (const source::Suite& suite : source::statement_suites(statement)) plan(suite.statements);
    if (statement.is<syntax::StmtFunctionDef>()) plan(source::statements_of(statement.as<syntax::StmtFunctionDef>().body));
    if (statement.is<syntax::StmtClassDef>()) plan(source::statements_of(statement.as<syntax::StmtClassDef>().body));
  }
  void enter(const syntax::Stmt&) {}
  void leave(const syntax::Stmt&) {}
  void plan(source::Statements statements) {
    if (statements.empty()) return;
    benchmark::DoNotOptimize(plan_import_runs(state, statements, statements.front()->range.start,
                                              statements.back()->range.end, false, false));
  }
};

void BM_PlanImportRuns(benchmark::State& state) {
  const testing::ParsedBenchCorpus& files = testing::parsed_bench_corpus();
  if (files.models.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  const ReflowImportsSettings settings = settings_from_config<RuleId::kReflowImports>(config::Config{});
  size_t bytes = 0;
  for (const source::SourceContext& model : files.models) {
    benchmark::DoNotOptimize(primitives::binding::carried_bindings(model));
    bytes += model.text().size();
  }
  for (auto _ : state) {
    for (const source::SourceContext& model : files.models) {
      ReflowState reflow = make_state(settings, model);
      const source::Statements body = source::top_level_statements(model);
      benchmark::DoNotOptimize(plan_import_runs(reflow, body, 0, to_u32(model.text().size()), true, false));
      PlanEveryBody visitor{reflow};
      source::walk_bodies(body, visitor);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["align"] = settings.align_settings.has_value() ? 1 : 0;
}
BENCHMARK(BM_PlanImportRuns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::rules::reflow_imports
