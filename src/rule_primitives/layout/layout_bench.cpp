// The per-file analyses of the layout primitives over the parsed standard library of the
// python3 on PATH (or $VELIN_BENCH_CORPUS; bytes are source bytes): the two reflow-candidate
// facets, the keyword analysis of every call, and `opener_width` per call.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/layout/candidates.h"
#include "rule_primitives/layout/opener.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "source/testing/parsed_bench_corpus.h"
#include "syntax/visitor.h"

namespace {

using namespace velin;
using primitives::layout::TextRange;

using ParsedCorpus = testing::ParsedBenchCorpus;
const ParsedCorpus& corpus() { return testing::parsed_bench_corpus(); }

/// Every call of a module (f-string fields included).
class Calls : public syntax::SourceOrderVisitor<Calls> {
 public:
  std::vector<const syntax::ExprCall*> calls;
  std::vector<const syntax::Expr*> bracketed;  // calls and collection displays
  void visit_expr(const syntax::Expr& expr) {
    if (expr.is<syntax::ExprCall>()) calls.push_back(&expr.as<syntax::ExprCall>());
    if (expr.is<syntax::ExprCall>() || expr.is<syntax::ExprList>() || expr.is<syntax::ExprDict>() ||
        expr.is<syntax::ExprSet>() || expr.is<syntax::ExprTuple>()) {
      bracketed.push_back(&expr);
    }
    walk_expr(expr);
  }
};

void BM_ReflowCandidates(benchmark::State& state) {
  const ParsedCorpus& c = corpus();
  size_t candidates = 0;
  for (auto _ : state) {
    candidates = 0;
    for (const source::SourceContext& model : c.models) {
      model.facets().take(source::FacetId::kReflowableCollections);
      model.facets().take(source::FacetId::kReflowableCalls);
      candidates += primitives::layout::reflowable_collections(model).size();
      candidates += primitives::layout::reflowable_calls(model).size();
    }
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_ReflowCandidates)->Unit(benchmark::kMillisecond);

// Per file: its function references for the run, then whether each call is keywordable (cap 3,
// reflow-calls on). The binding table is the model's shared facet, built before timing.
void BM_KeywordableCalls(benchmark::State& state) {
  const ParsedCorpus& c = corpus();
  std::vector<std::vector<const syntax::ExprCall*>> calls;
  for (const source::SourceContext& model : c.models) {
    Calls found;
    found.visit_body(model.module().body);
    calls.push_back(std::move(found.calls));
    (void)primitives::call_keywords::rejoin_targets(model);
  }
  size_t keywordable = 0;
  for (auto _ : state) {
    keywordable = 0;
    for (size_t i = 0; i < c.models.size(); ++i) {
      const rules::RejoinSettings rejoin{.cap = 3, .closes = true,
                                         .targets = primitives::call_keywords::rejoin_targets(c.models[i])};
      for (const syntax::ExprCall* call : calls[i]) {
        keywordable += primitives::call_keywords::keywordable_call(rejoin, c.models[i], *call) ? 1 : 0;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["keywordable"] = static_cast<double>(keywordable);
}
BENCHMARK(BM_KeywordableCalls)->Unit(benchmark::kMillisecond);

// `opener_width` of every call and collection display, measured from its line start, with the
// candidate lists already filled (items are calls: ns per call = 1e9 / items per second).
void BM_OpenerWidth(benchmark::State& state) {
  const ParsedCorpus& c = corpus();
  struct Ask {
    const source::SourceContext* model;
    const syntax::Expr* node;
    uint32_t line_start;
  };
  std::vector<Ask> asks;
  for (const source::SourceContext& model : c.models) {
    Calls found;
    found.visit_body(model.module().body);
    (void)primitives::layout::reflowable_collections(model);
    (void)primitives::layout::reflowable_calls(model);
    for (const syntax::Expr* node : found.bracketed) {
      const uint32_t opener = node->is<syntax::ExprCall>() ? node->as<syntax::ExprCall>().arguments.range.start
                                                           : node->range.start;
      asks.push_back({&model, node, source::line_start(model.text(), opener)});
    }
  }
  rules::OneRowSettings settings{.code_line_length = 88, .expands_literals = true};
  settings.rejoin.closes = true;
  size_t answered = 0;
  for (auto _ : state) {
    answered = 0;
    for (const Ask& ask : asks) {
      const uint32_t end = ask.node->range.end;
      answered += primitives::layout::opener_width(*ask.model, settings, *ask.node, ask.line_start, ask.line_start, end)
                      .has_value();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(asks.size()));
  state.counters["answered"] = static_cast<double>(answered);
}
BENCHMARK(BM_OpenerWidth)->Unit(benchmark::kMillisecond);

}  // namespace
