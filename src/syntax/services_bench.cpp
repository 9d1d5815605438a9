// Throughput of the syntax services over a generated module of about 1 MB: semantic checks,
// comparable form, the evaluation-order walk and the range slide.
#include <benchmark/benchmark.h>

#include <string>

#include "syntax/comparable.h"
#include "syntax/parser.h"
#include "syntax/ranges_visit.h"
#include "syntax/semantic.h"
#include "syntax/walk.h"

namespace velin::syntax {
namespace {

const std::string& sample_text() {
  static const std::string text = [] {
    const std::string block =
        "import os.path as p\n"
        "from typing import Any\n"
        "@decorator(1, key='v')\n"
        "def function_{i}(a, b: int = 2, *args, c=None, **kw) -> Any:\n"
        "    total = [x * 2 for x in range(a) if x % 3]\n"
        "    for item in args:\n"
        "        if item is None:\n"
        "            continue\n"
        "        total.append(f'{item!r:>{b}} and {kw.get(\"k\")}')\n"
        "    try:\n"
        "        return {k: v for k, v in kw.items()}\n"
        "    except (KeyError, ValueError) as error:\n"
        "        raise RuntimeError('failed') from error\n"
        "class Klass_{i}(Base, metaclass=Meta):\n"
        "    value: int = 0\n"
        "    async def method(self, *, timeout=1.5):\n"
        "        async with self.lock as held:\n"
        "            await held.wait(timeout)\n"
        "        return lambda x, y=3: x + y if x else -y\n";
    std::string out;
    for (int i = 0; out.size() < 1'000'000; ++i) {
      size_t from = 0;
      for (size_t at; (at = block.find("{i}", from)) != std::string::npos; from = at + 3) {
        out.append(block, from, at - from);
        out += std::to_string(i);
      }
      out.append(block, from, std::string::npos);
    }
    return out;
  }();
  return text;
}

ParsedModule& sample_module() {
  static ParsedModule parsed = parse_module(sample_text()).value();
  return parsed;
}

void BM_SemanticChecks(benchmark::State& state) {
  ParsedModule& parsed = sample_module();
  for (auto _ : state) {
    auto error = check_semantic_syntax(SemanticInput{parsed.module->body, sample_text(), parsed.tokens},
                                       SemanticOptions{.major = 3, .minor = 8});
    benchmark::DoNotOptimize(error);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample_text().size()));
}
BENCHMARK(BM_SemanticChecks);

void BM_ComparableForm(benchmark::State& state) {
  ParsedModule& parsed = sample_module();
  for (auto _ : state) {
    ComparableForm form(parsed.module->body);
    benchmark::DoNotOptimize(form.hash());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample_text().size()));
}
BENCHMARK(BM_ComparableForm);

class NameCounter : public EvaluationOrderWalker<NameCounter> {
 public:
  size_t names = 0;
  void visit_expr(const Expr& expr) {
    names += expr.is<ExprName>() ? 1 : 0;
    walk_expr(expr);
  }
};

void BM_EvaluationOrderWalk(benchmark::State& state) {
  ParsedModule& parsed = sample_module();
  for (auto _ : state) {
    NameCounter counter;
    counter.visit_body(parsed.module->body);
    benchmark::DoNotOptimize(counter.names);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample_text().size()));
}
BENCHMARK(BM_EvaluationOrderWalk);

class Slider : public MutableRangeWalker<Slider> {
 public:
  int64_t delta = 0;
  void visit_range(TextRange& range) { range = range.shifted(delta); }
};

void BM_RangeSlide(benchmark::State& state) {
  ParsedModule& parsed = sample_module();
  int64_t delta = 1;
  for (auto _ : state) {
    Slider slider;
    slider.delta = delta;
    slider.visit_suite(parsed.module->body);
    delta = -delta;  // slide back and forth so offsets stay in range
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample_text().size()));
}
BENCHMARK(BM_RangeSlide);

}  // namespace
}  // namespace velin::syntax
