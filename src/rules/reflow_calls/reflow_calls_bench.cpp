// A one-call seating query: how reflow-calls lays out a call of 20 arguments written at a fixed
// place (what stack-method-chains asks of each link).
#include <benchmark/benchmark.h>

#include <string>

#include "layout/seating.h"
#include "source/reparse/reparse_testing.h"

namespace {

using namespace velin;

void BM_SeatingQueryRenderCall(benchmark::State& state) {
  std::string text = "value = compute(";
  // The first argument gets no comma, giving `compute(argument_0, argument_1, ..., argument_19)`.
  for (int i = 0; i < 20; ++i) text += (i ? ", argument_" : "argument_") + std::to_string(i);
  text += ")\n";
  source::SourceContext model = source::reparse::testing::parse_or_die(text);
  const auto& call = model.module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprCall>();
  rules::ReflowCallsSettings settings;
  settings.one_row.code_line_length = 88;
  settings.one_row.rejoin = rules::RejoinSettings{.cap = 3, .closes = true};
  settings.signatures.code_line_length = 88;
  // Assigned only after `one_row` is filled in, so that the signature settings get the same line
  // length and rejoin values.
  settings.signatures.one_row = settings.one_row;
  layout::SeatingQuery query;
  query.kind = layout::SeatingQuery::kRenderCall;
  query.span = call.range;
  query.fixed_base = 4;
  // The call's column in the source as well: `value = ` takes 8 columns.
  query.start_column = 8;
  query.call = &call;
  size_t edits = 0;
  for (auto _ : state) {
    // Declared inside the loop, so each iteration plans with a new cell and reuses nothing an
    // earlier one left there.
    layout::SeatingCell cell;
    edits = layout::plan_call_reflows(settings, model, query, &cell).size();
    benchmark::DoNotOptimize(edits);
  }
  // Set after the timed loop, from the last iteration's count.
  state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_SeatingQueryRenderCall)->Unit(benchmark::kMicrosecond);

}  // namespace
