// Display widths and tree lookups over a generated module of many statements.
#include <benchmark/benchmark.h>

#include <string>

#include "source/bracket_queries.h"
#include "source/display_width.h"
#include "source/statement_queries.h"
#include "syntax/parser.h"

namespace {

using namespace velin;

std::string generated_module(int statements) {
  std::string text;
  for (int i = 0; i < statements; ++i) {
    text += "value_" + std::to_string(i) + " = compute((alpha + beta) * " + std::to_string(i) + ")  # note\n";
    if (i % 10 == 0) text += "def f_" + std::to_string(i) + "():\n    '''Doc.'''\n    return (x)\n";
  }
  return text;
}

void BM_DisplayWidthAscii(benchmark::State& state) {
  const std::string text = generated_module(2000);
  for (auto _ : state) benchmark::DoNotOptimize(source::display_width(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DisplayWidthAscii);

void BM_DisplayWidthWide(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "\xE4\xB8\xAD" "a\xCC\x81";
  for (auto _ : state) benchmark::DoNotOptimize(source::display_width(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DisplayWidthWide);

void BM_InnermostStatementCovering(benchmark::State& state) {
  const std::string text = generated_module(2000);
  auto parsed = syntax::parse_module(text);
  if (!parsed) {
    state.SkipWithError("generated module does not parse");
    return;
  }
  const source::Statements body = source::statements_of(parsed->module->body);
  uint32_t offset = 0;
  for (auto _ : state) {
    offset = (offset + 7919) % static_cast<uint32_t>(text.size());
    benchmark::DoNotOptimize(source::innermost_statement_covering(body, syntax::TextRange(offset, offset)));
  }
}
BENCHMARK(BM_InnermostStatementCovering);

void BM_ParenthesizedRange(benchmark::State& state) {
  const std::string text = generated_module(2000);
  auto parsed = syntax::parse_module(text);
  if (!parsed) {
    state.SkipWithError("generated module does not parse");
    return;
  }
  const std::vector<uint32_t> starts = source::build_paren_starts(parsed->tokens);
  for (auto _ : state) {
    for (const syntax::Stmt* s : parsed->module->body) {
      if (!s->is<syntax::StmtAssign>()) continue;
      const auto& call = s->as<syntax::StmtAssign>().value->as<syntax::ExprCall>();
      const syntax::Expr& arg = *call.arguments.args[0];
      benchmark::DoNotOptimize(source::parenthesized_range(parsed->tokens, starts, arg.range,
                                                           source::ParenParent::of(call.arguments)));
    }
  }
}
BENCHMARK(BM_ParenthesizedRange);

}  // namespace
