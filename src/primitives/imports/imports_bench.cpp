// The reordering engine over a parsed corpus: the blocks, the sections and the import
// classification of every suite of every file, as group-imports and the later reordering rules
// cut them. Parsing is outside the timing.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "primitives/imports/grouping.h"
#include "primitives/imports/runs.h"
#include "primitives/orderer/blocks.h"
#include "primitives/sections/sections.h"
#include "source/context_queries.h"
#include "source/source_context.h"
#include "source/testing/parsed_bench_corpus.h"

namespace velin::primitives::imports {
namespace {

bool is_compound(syntax::StmtKind kind) {
  switch (kind) {
    case syntax::StmtKind::kIf: case syntax::StmtKind::kFor: case syntax::StmtKind::kWhile:
    case syntax::StmtKind::kWith: case syntax::StmtKind::kTry: case syntax::StmtKind::kMatch: return true;
    default: return false;
  }
}

// Cuts one suite and its nested suites; returns a count so nothing is optimised away.
size_t cut_suite(const source::SourceContext& ctx, source::Statements statements, uint32_t lower_bound) {
  if (statements.empty()) return 0;
  const std::vector<orderer::Block> blocks = orderer::split_blocks(ctx, statements, lower_bound);
  const std::vector<sections::Section> cut = sections::collect_sections(ctx, blocks, rules::RuleId::kGroupImports);
  size_t count = blocks.size() + cut.size();
  for (const syntax::Stmt* s : statements) {
    if (import_group(*s, {})) ++count;
    if (s->kind == syntax::StmtKind::kFunctionDef) {
      count += cut_suite(ctx, source::statements_of(s->as<syntax::StmtFunctionDef>().body), s->range.start);
    } else if (s->kind == syntax::StmtKind::kClassDef) {
      count += cut_suite(ctx, source::statements_of(s->as<syntax::StmtClassDef>().body), s->range.start);
    } else if (is_compound(s->kind)) {
      for (const source::Suite& suite : source::statement_suites(*s)) {
        count += cut_suite(ctx, suite.statements, suite.range.start);
      }
    }
  }
  return count;
}

void BM_BlocksSectionsImportGroupsEverySuite(benchmark::State& state) {
  const testing::ParsedBenchCorpus& files = testing::parsed_bench_corpus();
  if (files.models.empty()) {
    state.SkipWithError("no corpus: set VELIN_BENCH_CORPUS");
    return;
  }
  for (auto _ : state) {
    for (const source::SourceContext& ctx : files.models) {
      benchmark::DoNotOptimize(cut_suite(ctx, source::top_level_statements(ctx), 0));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.bytes));
}
BENCHMARK(BM_BlocksSectionsImportGroupsEverySuite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::primitives::imports
