// One-row rendering, inlining and row travel over the parsed standard library of the python3 on
// PATH (or $VELIN_BENCH_CORPUS; bytes are source bytes), and `line_tail_width` on one long line.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "primitives/inline/inline.h"
#include "primitives/travel/travel.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/layout/candidates.h"
#include "rule_primitives/one_row/one_row.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "source/reparse/reparse_testing.h"
#include "source/source_context.h"
#include "source/testing/parsed_bench_corpus.h"
#include "syntax/visitor.h"

namespace {

using namespace velin;
using primitives::one_row::OneRowRenderer;

using ParsedCorpus = testing::ParsedBenchCorpus;
const ParsedCorpus& corpus() { return testing::parsed_bench_corpus(); }

/// The expressions of a module that start their line (only indentation before them), outside
/// f-string fields: the outermost of those that share a start.
class LineStarters : public syntax::SourceOrderVisitor<LineStarters> {
 public:
  explicit LineStarters(std::string_view text) : text_(text) {}
  std::vector<const syntax::Expr*> found;
  void visit_expr(const syntax::Expr& expr) {
    const uint32_t start = expr.range.start;
    const uint32_t line = source::line_start(text_, start);
    bool starts_line = start != last_start_;
    for (uint32_t i = line; starts_line && i < start; ++i) starts_line = source::is_line_whitespace(text_[i]);
    if (starts_line) {
      found.push_back(&expr);
      last_start_ = start;
    }
    walk_expr(expr);
  }
  void visit_fstring_element(const syntax::InterpolatedElement&) {}

 private:
  std::string_view text_;
  uint32_t last_start_ = UINT32_MAX;
};

struct Asked {
  const source::SourceContext* model;
  const syntax::Expr* expr;
};

std::vector<Asked> line_starters() {
  std::vector<Asked> asked;
  for (const source::SourceContext& model : corpus().models) {
    LineStarters starters(model.text());
    starters.visit_body(model.module().body);
    for (const syntax::Expr* expr : starters.found) asked.push_back({&model, expr});
  }
  return asked;
}

rules::OneRowSettings bench_settings() {
  rules::OneRowSettings settings{.code_line_length = 88, .expands_literals = true, .keep_multiline_literals = true};
  settings.rejoin.closes = true;
  settings.rejoin.cap = 3;
  return settings;
}

// `one_row_text` of every expression that starts a line, over its own range.
void BM_OneRowText(benchmark::State& state) {
  const std::vector<Asked> asked = line_starters();
  const rules::OneRowSettings settings = bench_settings();
  size_t rendered = 0;
  for (auto _ : state) {
    rendered = 0;
    for (const Asked& a : asked) {
      const OneRowRenderer renderer{settings, *a.model};
      rendered += primitives::one_row::one_row_text(renderer, *a.expr, a.expr->range.start, a.expr->range.end, false)
                      .has_value();
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus().bytes);
  state.counters["rendered"] = static_cast<double>(rendered);
}
BENCHMARK(BM_OneRowText)->Unit(benchmark::kMillisecond);

// `inline_text` of every expression that starts a line (items are calls: ns per call =
// 1e9 / items per second).
void BM_InlineText(benchmark::State& state) {
  const std::vector<Asked> asked = line_starters();
  size_t joined = 0;
  for (auto _ : state) {
    joined = 0;
    for (const Asked& a : asked) {
      joined += primitives::inlining::inline_text(*a.model, *a.expr, a.expr->range.slice(a.model->text())).has_value();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(asked.size()));
  state.counters["joined"] = static_cast<double>(joined);
}
BENCHMARK(BM_InlineText)->Unit(benchmark::kMillisecond);

// `apply_row_travel` of every line-starting expression written across lines, shifted 4 columns
// right (items are calls).
void BM_ApplyRowTravel(benchmark::State& state) {
  struct Moved {
    std::string_view snippet;
    std::unique_ptr<bool[]> string_rows;  // std::vector<bool> has no contiguous storage
    size_t rows = 0;
  };
  std::vector<Moved> moved;
  for (const Asked& a : line_starters()) {
    std::string_view snippet = a.expr->range.slice(a.model->text());
    if (snippet.find('\n') == std::string_view::npos) continue;
    std::vector<bool> flags = source::string_continuation_lines(*a.model, a.expr->range.start, a.expr->range.end);
    std::unique_ptr<bool[]> rows(new bool[flags.size()]);
    std::copy(flags.begin(), flags.end(), rows.get());
    moved.push_back({snippet, std::move(rows), flags.size()});
  }
  const primitives::travel::TravelPlan plan{primitives::travel::TravelKind::kShift, 0, 4};
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Moved& m : moved) {
      bytes += primitives::travel::apply_row_travel(m.snippet, plan, {m.string_rows.get(), m.rows}).size();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(moved.size()));
  state.counters["snippets"] = static_cast<double>(moved.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ApplyRowTravel)->Unit(benchmark::kMillisecond);

// `line_tail_width` from the start of one line holding 200 candidate lists, the last of which
// overflows (a fresh memo per question).
void BM_LineTailWidth(benchmark::State& state) {
  std::string text = "x = f(";
  for (int i = 0; i < 200; ++i) text += "[alpha, beta], ";
  text += "[" + std::string(100, 'z') + ", y])\n";
  source::SourceContext model = source::reparse::testing::parse_or_die(text);
  (void)primitives::layout::reflowable_collections(model);
  rules::OneRowSettings settings{.code_line_length = 88, .expands_literals = true};
  const primitives::future_layout::FutureLayout future(model);
  uint64_t width = 0;
  for (auto _ : state) {
    primitives::one_row::TailMemo memo;
    width = primitives::one_row::line_tail_width(settings, future, 0, memo);
    benchmark::DoNotOptimize(width);
  }
  state.counters["width"] = static_cast<double>(width);
}
BENCHMARK(BM_LineTailWidth)->Unit(benchmark::kMicrosecond);

}  // namespace
