// The shared walks over the parsed standard-library corpus ($VELIN_BENCH_CORPUS, else the
// standard library of python3): the parented walk with an empty hook, each statement collector
// over every statement and the effect detector over every expression statement.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "primitives/walk/effects.h"
#include "primitives/walk/name_collectors.h"
#include "primitives/walk/parented_walk.h"
#include "support/testing/bench_corpus.h"
#include "syntax/parser.h"

namespace {

using namespace velin;
using namespace velin::primitives::walk;

// `texts` keeps the sources that fail to parse as well, so its indices need not line up with those
// of `modules`; `bytes` counts only the parsed ones.
struct Corpus {
  std::vector<std::string> texts;
  std::vector<syntax::ParsedModule> modules;
  int64_t bytes = 0;
};

// Loads and parses on the first call and returns the same object afterwards. The benchmarks call
// it ahead of their timing loops, which keeps reading and parsing out of the figures.
const Corpus& corpus() {
  static const std::unique_ptr<Corpus> loaded = [] {
    auto c = std::make_unique<Corpus>();
    c->texts = testing::load_bench_corpus([](const std::string&) { return true; });
    for (const std::string& text : c->texts) {
      auto parsed = syntax::parse_module(text);
      // A source that doesn't parse adds neither a module nor bytes, so throughput is measured
      // over text that is really walked.
      if (!parsed) continue;
      c->modules.push_back(std::move(parsed).value());
      c->bytes += static_cast<int64_t>(text.size());
    }
    return c;
  }();
  return *loaded;
}

// Returns true throughout so that the walk descends everywhere; the counter gives the benchmark a
// result that depends on each visit.
struct EmptyHook {
  uint64_t seen = 0;
  bool visit_expr(const syntax::Expr&, std::span<const NodeRef>) {
    ++seen;
    return true;
  }
};

void BM_ParentedWalkEmptyHook(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.modules.empty()) return state.SkipWithError("no corpus");
  for (auto _ : state) {
    EmptyHook hook;
    for (const syntax::ParsedModule& m : c.modules) walk_module(*m.module, hook);
    // Keeps the compiler from dropping the walk as work whose result is unused.
    benchmark::DoNotOptimize(hook.seen);
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_ParentedWalkEmptyHook)->Unit(benchmark::kMillisecond);

// Builds a new collector for every top-level statement, so the cost of growing `names` from empty
// is part of the measurement. Nested statements are left to the collector, which decides itself
// how deep to go.
template <class Collector>
void BM_CollectorOverEveryStatement(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.modules.empty()) return state.SkipWithError("no corpus");
  for (auto _ : state) {
    size_t total = 0;
    for (const syntax::ParsedModule& m : c.modules) {
      for (const syntax::Stmt* stmt : m.module->body) {
        Collector collector;
        collector.visit_stmt(*stmt);
        total += collector.names.size();
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_CollectorOverEveryStatement<LoadedNames>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectorOverEveryStatement<WrittenNames>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectorOverEveryStatement<CalleeRoots>)->Unit(benchmark::kMillisecond);

/// Hands every expression statement's value, at any depth, to `DottedNames` and the detector.
class ExpressionStatements : public syntax::EvaluationOrderWalker<ExpressionStatements> {
 public:
  // Borrowed pointers into the parsed modules, usable as long as the corpus is, which here means
  // until the program ends.
  std::vector<const syntax::Expr*> found;
  void visit_stmt(const syntax::Stmt& stmt) {
    if (stmt.is<syntax::StmtExpr>()) found.push_back(stmt.as<syntax::StmtExpr>().value);
    // Values of plain assignments are gathered too, so `x = a.b` contributes `a.b`.
    if (stmt.is<syntax::StmtAssign>()) found.push_back(stmt.as<syntax::StmtAssign>().value);
    // Needed to reach statements in nested bodies; without it only the top level would be
    // searched.
    walk_stmt(stmt);
  }
  // Left empty to stop the walk at expressions, which `found` takes whole from their statements.
  void visit_expr(const syntax::Expr&) {}
};

// One finder serves all modules, so the result is a flat list in module order. Callers build it
// before timing, which leaves the search for statements out of the figures.
std::vector<const syntax::Expr*> statement_expressions(const Corpus& c) {
  ExpressionStatements finder;
  for (const syntax::ParsedModule& m : c.modules) finder.visit_body(m.module->body);
  return finder.found;
}

void BM_DottedNamesOverStatementExpressions(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::vector<const syntax::Expr*> exprs = statement_expressions(c);
  for (auto _ : state) {
    size_t total = 0;
    for (const syntax::Expr* e : exprs) {
      DottedNames collector;
      collector.visit_expr(*e);
      total += collector.names.size();
    }
    benchmark::DoNotOptimize(total);
  }
  // Counts expressions rather than bytes, because only part of the corpus text is visited here.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(exprs.size()));
}
BENCHMARK(BM_DottedNamesOverStatementExpressions)->Unit(benchmark::kMillisecond);

// Runs over the same list of expressions as the `DottedNames` benchmark, so the two
// items-per-second figures can be compared directly.
void BM_EffectDetectorOverStatementExpressions(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::vector<const syntax::Expr*> exprs = statement_expressions(c);
  for (auto _ : state) {
    size_t effects = 0;
    // Summing the answers makes the total depend on each call, so none can be optimised away.
    for (const syntax::Expr* e : exprs) effects += expr_has_effects(*e);
    benchmark::DoNotOptimize(effects);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(exprs.size()));
}
BENCHMARK(BM_EffectDetectorOverStatementExpressions)->Unit(benchmark::kMillisecond);

}  // namespace
