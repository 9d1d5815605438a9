// The member pass over the parsed standard-library corpus ($VELIN_BENCH_CORPUS, else the
// standard library of python3): as the corpus is, and after its edits were applied once (nothing
// left to sort). `reorder_collection` on every call's arguments, set and dict of the corpus,
// reported per call.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "primitives/walk/parented_walk.h"
#include "rule_primitives/reorder_plan/reorder_plan.h"
#include "rule_primitives/siblings/siblings.h"
#include "source/source_context.h"
#include "support/testing/bench_corpus.h"

namespace {

using namespace velin;
using namespace velin::primitives;

// Runs one whole member pass with a fresh reorderer, so no edits or isort regions carry over
// between calls. The result is sorted by start with no edit inside another, which `applied` relies
// on.
std::vector<edit::Edit> member_edits(const source::SourceContext& context) {
  // Positional initialisation in field order: no edits yet, the source, width 88, both sort
  // switches on; the remaining fields keep their defaults.
  siblings::SiblingReorderer reorderer{{}, context, 88, true, true};
  siblings::reorder_blocks(reorderer, context.module().body);
  // A member of a local is not moved implicitly on return; without the move the vector would be
  // copied inside the timed loop.
  return std::move(reorderer.edits);
}

std::string applied(const std::string& text, const std::vector<edit::Edit>& edits) {
  std::string out;
  uint32_t at = 0;
  for (const edit::Edit& e : edits) {
    out.append(text, at, e.range.start - at);
    // An edit without content just deletes its range.
    if (e.content) out.append(*e.content);
    at = e.range.end;
  }
  out.append(text, at);
  return out;
}

// The two lists need not pair up by index: a text whose edited form fails to parse is in `as_is`
// only.
struct Corpus {
  std::vector<source::SourceContext> as_is;
  std::vector<source::SourceContext> sorted;
  int64_t bytes = 0;
  int64_t sorted_bytes = 0;
};

const Corpus& corpus() {
  // Loaded on the first call and then shared by the benchmarks, which call this before their timed
  // loops.
  static const std::unique_ptr<Corpus> loaded = [] {
    auto c = std::make_unique<Corpus>();
    for (std::string& text : testing::load_bench_corpus([](const std::string&) { return true; })) {
      auto model = source::parse_source(text, "corpus.py", source::SourceKind::kPython, {});
      if (!model) continue;
      c->bytes += static_cast<int64_t>(text.size());
      // Must come before the model is moved into `as_is`, since the pass reads it.
      std::string once = applied(text, member_edits(*model));
      c->as_is.push_back(std::move(*model));
      auto again = source::parse_source(once, "corpus.py", source::SourceKind::kPython, {});
      if (!again) continue;
      c->sorted_bytes += static_cast<int64_t>(once.size());
      c->sorted.push_back(std::move(*again));
    }
    return c;
  }();
  return *loaded;
}

void run_pass(benchmark::State& state, const std::vector<source::SourceContext>& contexts, int64_t bytes) {
  if (contexts.empty()) return state.SkipWithError("no corpus");
  size_t edits = 0;
  for (auto _ : state) {
    // Reset each iteration, so the counter reports one pass: 40 edits over 3 iterations show as
    // 40, not 120.
    edits = 0;
    for (const source::SourceContext& context : contexts) edits += member_edits(context).size();
    benchmark::DoNotOptimize(edits);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["edits"] = static_cast<double>(edits);
}

void BM_MemberPassAsIs(benchmark::State& state) { run_pass(state, corpus().as_is, corpus().bytes); }
BENCHMARK(BM_MemberPassAsIs)->Unit(benchmark::kMillisecond);

void BM_MemberPassNothingToSort(benchmark::State& state) { run_pass(state, corpus().sorted, corpus().sorted_bytes); }
BENCHMARK(BM_MemberPassNothingToSort)->Unit(benchmark::kMillisecond);

struct Collections {
  std::vector<std::pair<walk::NodeRef, walk::NodeRef>> nodes;  // (node, parent)
  bool visit_expr(const syntax::Expr& expr, std::span<const walk::NodeRef> ancestors) {
    // The last ancestor is the direct parent; for a call's arguments, the call itself is the
    // parent.
    if (expr.is<syntax::ExprDict>() || expr.is<syntax::ExprSet>()) nodes.emplace_back(walk::NodeRef::of(expr), ancestors.back());
    if (expr.is<syntax::ExprCall>()) {
      nodes.emplace_back(walk::NodeRef::of(expr.as<syntax::ExprCall>().arguments), walk::NodeRef::of(expr));
    }
    return true;
  }
};

void BM_ReorderCollectionPerNode(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.as_is.empty()) return state.SkipWithError("no corpus");
  // The context pointers stay valid because the corpus is static and no longer changes.
  std::vector<std::pair<const source::SourceContext*, Collections>> work;
  for (const source::SourceContext& context : c.as_is) {
    Collections found;
    walk::walk_module(context.module(), found);
    work.emplace_back(&context, std::move(found));
  }
  int64_t count = 0;
  for (const auto& [context, found] : work) count += static_cast<int64_t>(found.nodes.size());
  const rules::Reorders reorders{true, true, true};
  for (auto _ : state) {
    size_t plans = 0;
    for (const auto& [context, found] : work) {
      // Adds 1 for each node that gets a plan; the plan itself is dropped.
      for (const auto& [node, parent] : found.nodes) plans += reorder_plan::reorder_collection(reorders, *context, node, parent).has_value();
    }
    benchmark::DoNotOptimize(plans);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReorderCollectionPerNode)->Unit(benchmark::kMillisecond);

}  // namespace
