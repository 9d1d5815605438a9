// The member plans over the parsed standard-library corpus ($VELIN_BENCH_CORPUS, else the
// standard library of python3): names, tiers, plans and their application over the module body
// and every class body, as one sort pass reads them; and `compute_tiers` alone on a long chain and
// a wide fan-in (items = members, so the figure is per member).
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "primitives/member_plans/member_plans.h"
#include "primitives/member_plans/sort_class_graph.h"
#include "primitives/orderer/member_guards.h"
#include "primitives/tiering/tiering.h"
#include "source/testing/parsed_bench_corpus.h"

namespace {

using namespace velin;
using namespace velin::primitives;
using member_plans::BodyStatements;

// A view of one body to sort. It owns nothing: the statements and `owner` lie in the parsed trees
// and `enums` points into `Corpus::enums`, so both have to outlive it.
struct Body {
  BodyStatements statements;
  const syntax::StmtClassDef* owner = nullptr;  // null for the module body
  const orderer::EnumNames* enums = nullptr;
};

struct Corpus {
  // Held through unique_ptr because `Body::enums` points at these objects: the vector may relocate
  // its elements when it grows, while the pointees keep their addresses.
  std::vector<std::unique_ptr<orderer::EnumNames>> enums;
  std::vector<Body> bodies;
  int64_t bytes = 0;
};

// Walks depth first, adding a class before the classes nested in it. A function body is searched
// for classes but not added itself, and other compound statements are not entered.
void collect_class_bodies(const syntax::List<syntax::Stmt*>& body, const orderer::EnumNames& enums,
                          std::vector<Body>& out) {
  for (const syntax::Stmt* statement : body) {
    if (statement->is<syntax::StmtClassDef>()) {
      const auto& class_def = statement->as<syntax::StmtClassDef>();
      out.push_back({BodyStatements(class_def.body.items, class_def.body.count), &class_def, &enums});
      collect_class_bodies(class_def.body, enums, out);
    } else if (statement->is<syntax::StmtFunctionDef>()) {
      collect_class_bodies(statement->as<syntax::StmtFunctionDef>().body, enums, out);
    }
  }
}

const Corpus& corpus() {
  // Built on the first call and kept until the process ends, so the benchmark pays for it once,
  // before its timed loop.
  static const std::unique_ptr<Corpus> loaded = [] {
    auto c = std::make_unique<Corpus>();
    const testing::ParsedBenchCorpus& parsed = testing::parsed_bench_corpus();
    c->bytes = parsed.bytes;
    for (const source::SourceContext& model : parsed.models) {
      const auto& body = model.module().body;
      // One set of enum names is made per module, from its top-level statements, and shared by all
      // the class bodies collected from that module.
      c->enums.push_back(std::make_unique<orderer::EnumNames>(orderer::is_enum_class(BodyStatements(body.items, body.count))));
      c->bodies.push_back({BodyStatements(body.items, body.count), nullptr, c->enums.back().get()});
      collect_class_bodies(body, *c->enums.back(), c->bodies);
    }
    return c;
  }();
  return *loaded;
}

/// One body as the sort pass reads it: names, cuts, runs, plans, sweeps until the order settles.
size_t sort_body(const Body& body) {
  const BodyStatements statements = body.statements;
  // Fewer than two statements leave nothing to reorder, and `order.front()` at the end needs at
  // least one.
  if (statements.size() < 2) return 0;
  const bool class_body = body.owner != nullptr;
  const tiering::NamesByStart referenced = tiering::referenced_names(statements, false);
  const tiering::TypeAliasReads aliases = class_body ? tiering::TypeAliasReads{} : tiering::type_alias_reads(statements);
  const member_plans::BodyNames names{referenced, referenced, aliases};
  // `owner` is null for a module body, so `class_body` has to be tested before the dereference.
  const member_plans::PlanFlags flags{class_body, true, class_body && orderer::keeps_member_order(*body.owner, *body.enums),
                                      true};
  const std::vector<size_t> cuts = member_plans::collect_cuts(statements);
  // The whole body is one section. The planner gets a span over this local, which therefore has to
  // live as long as the planner.
  const member_plans::RunBounds section{0, statements.size()};
  member_plans::RunPlanner planner{statements, std::span(&section, 1), cuts, names, flags};
  std::vector<member_plans::SectionRun> runs;
  while (auto run = member_plans::next_run_bounds(planner)) runs.push_back(std::move(*run));
  // Fields that start before this source offset keep their places. With 0 no field is held back.
  const uint32_t limit = class_body ? orderer::positional_field_limit(*body.owner) : 0;
  std::vector<size_t> order(statements.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<size_t> before;
  // At most one sweep per statement, ending after the first that changes nothing, so a body
  // already in order costs a single sweep.
  for (size_t sweep = 0; sweep < statements.size(); ++sweep) {
    before = order;
    for (const auto& run : runs) member_plans::sort_class_graph(run, order, statements, class_body, {}, limit);
    if (order == before) break;
  }
  return order.front();
}

void BM_MemberPlansEveryBody(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.bodies.empty()) return state.SkipWithError("no corpus");
  for (auto _ : state) {
    size_t sum = 0;
    for (const Body& body : c.bodies) sum += sort_body(body);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["bodies"] = static_cast<double>(c.bodies.size());
}
BENCHMARK(BM_MemberPlansEveryBody)->Unit(benchmark::kMillisecond);

void BM_ComputeTiersChain(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<std::vector<size_t>> dependencies(n);
  // With n = 4 the lists are {1}, {2}, {3} and {}: the last member depends on nothing, and the
  // dependency path is as long as the list.
  for (size_t i = 0; i + 1 < n; ++i) dependencies[i] = {i + 1};
  for (auto _ : state) benchmark::DoNotOptimize(primitives::tiering::compute_tiers(dependencies));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_ComputeTiersChain)->Arg(10000)->Arg(100000);

void BM_ComputeTiersFanIn(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<std::vector<size_t>> dependencies(n);
  // With n = 4 the two loops give {1, 2, 3}, {}, {1} and {1}, which is 2n - 3 = 5 edges, so the
  // input grows linearly with n.
  for (size_t i = 1; i < n; ++i) dependencies[0].push_back(i);  // one member reads every other
  for (size_t i = 2; i < n; ++i) dependencies[i] = {1};          // and all of them read one
  for (auto _ : state) benchmark::DoNotOptimize(primitives::tiering::compute_tiers(dependencies));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_ComputeTiersFanIn)->Arg(10000)->Arg(100000);

}  // namespace
