// Large synthetic shapes through each rule alone, as `check --select <rule>` runs it: N one-line
// assignments, imports, methods of one class, dict entries, list elements, docstring lines and
// decorated functions, for N from 2,500 to 40,000, so that a rule whose time grows faster than
// its input shows as more than about twice the time per doubling of N. Beside them, the shapes of
// two cliffs met on real files: one over-long line of K parenthesized groups (reflow-parentheses)
// and twenty such lines of 250 nested groups each, 2,500 imports of two names over and over
// (prune-inert-imports), and the band-constants run of assignments at a size quick enough for any
// build.
//
// Each case parses its text once; between iterations, outside the timing, the model's analyses
// and lazy tables are dropped, so the timing holds the rule and the analyses it builds on first
// use, as on a fresh parse, without a parse per iteration. The rule also runs over a one-line
// model there, so that what a rule keeps for the last model it saw (the import fences keep facts
// per thread) is built again too. Filter with --benchmark_filter, e.g. `Shapes/assignments/` or
// `/band-constants/`.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "config/config.h"
#include "pipeline/passes.h"
#include "pipeline/pipeline.h"
#include "rule_registry/registry.h"
#include "rules/all/factory.h"
#include "source/facet_store.h"
#include "source/source_context.h"

namespace velin::rules {
namespace {

std::string assignments(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  return out;
}

std::string imports(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += i % 2 == 0 ? "import module_" + std::to_string(i) + "\n"
                      : "from package_" + std::to_string(i) + " import name_" + std::to_string(i) + "\n";
  }
  out += "\nprint(module_0)\n";
  return out;
}

std::string methods(size_t n) {
  std::string out = "class Holder:\n";
  for (size_t i = 0; i < n; ++i) {
    out += "    def method_" + std::to_string(i) + "(self, value):\n        return value + " + std::to_string(i) + "\n\n";
  }
  return out;
}

std::string dict_entries(size_t n) {
  std::string out = "TABLE = {\n";
  for (size_t i = 0; i < n; ++i) out += "    \"key_" + std::to_string(i) + "\": " + std::to_string(i) + ",\n";
  return out + "}\n";
}

std::string list_elements(size_t n) {
  std::string out = "VALUES = [\n";
  for (size_t i = 0; i < n; ++i) out += "    " + std::to_string(i) + ",\n";
  return out + "]\n";
}

std::string docstring_lines(size_t n) {
  std::string out = "def documented():\n    \"\"\"Summary line.\n\n";
  for (size_t i = 0; i < n; ++i) out += "    Line " + std::to_string(i) + " of a long description.\n";
  return out + "    \"\"\"\n";
}

std::string decorated_functions(size_t n) {
  std::string out = "import functools\n\n\n";
  for (size_t i = 0; i < n; ++i) {
    out += "@functools.cache\ndef function_" + std::to_string(i) + "():\n    return " + std::to_string(i) + "\n\n\n";
  }
  return out;
}

// One function whose body line sums `k` terms `(a + b) * c`.
std::string paren_terms(size_t k) {
  std::string out = "def f(a, b, c, d):\n    x = ";
  for (size_t i = 0; i < k; ++i) out += i == 0 ? "(a + b) * c" : " + (a + b) * c";
  return out + "\n";
}

// Twenty lines of `k` terms `((a + b) * (c - d))`.
std::string nested_paren_lines(size_t k) {
  std::string out = "def f(a, b, c, d):\n";
  for (int line = 0; line < 20; ++line) {
    out += "    x = ";
    for (size_t i = 0; i < k; ++i) out += i == 0 ? "((a + b) * (c - d))" : " + ((a + b) * (c - d))";
    out += "\n";
  }
  return out;
}

// `n` imports of two names, all but the first two repeats, and no reader of either.
std::string repeated_imports(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += i % 2 == 0 ? "from os import path\n" : "import os\n";
  return out;
}

// Empties every analysis slot and lazy table of `model`, as a fresh parse has them.
void forget_analyses(const source::SourceContext& model) {
  for (source::FacetId id : source::kFacetIds)
    model.facets().take(id);
  model.lazy_tables() = source::LazyTables{};
}

// `text` through the pipeline of `rule` alone, its lint findings and rewrites, as a check does.
void run_shape(benchmark::State& state, RuleId rule, const std::function<std::string(size_t)>& shape) {
  const std::string text = shape(static_cast<size_t>(state.range(0)));
  const std::string id(rule_id_text(rule));
  const pipeline::Pipeline pipeline =
      pipeline::build_pipeline(config::Config{}, std::vector<std::string>{id}, {}, all::factory());
  auto model = source::parse_source(text, "shape.py", source::SourceKind::kPython, {});
  auto other = source::parse_source("x = 1\n", "other.py", source::SourceKind::kPython, {});
  if (!model.ok() || !other.ok()) {
    state.SkipWithError("the shape does not parse");
    return;
  }
  model->set_forecasters(pipeline.forecasters());
  other->set_forecasters(pipeline.forecasters());
  size_t findings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    benchmark::DoNotOptimize(pipeline::diagnose_source(pipeline.rules(), *other).diagnostics.size());
    forget_analyses(*model);
    state.ResumeTiming();
    const pipeline::Diagnosis diagnosis = pipeline::diagnose_source(pipeline.rules(), *model);
    benchmark::DoNotOptimize(&diagnosis);
    findings = diagnosis.diagnostics.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["findings"] = static_cast<double>(findings);
}

struct Shape {
  const char* name;
  std::string (*make)(size_t);
};

constexpr Shape kShapes[] = {
    {"assignments", assignments},         {"imports", imports},
    {"methods", methods},                 {"dict_entries", dict_entries},
    {"list_elements", list_elements},     {"docstring_lines", docstring_lines},
    {"decorated_functions", decorated_functions},
};

// Every shape through every rule at N = 2,500 ... 40,000; the reflow-parentheses cliff at
// K = 64 ... 512 and the twenty-line file; the prune-inert-imports cliff of 2,500 repeated
// imports; the band-constants cliff from 2,500 assignments.
const bool kRegistered = [] {
  for (const Shape& shape : kShapes) {
    for (RuleId rule : all_rule_ids()) {
      const std::string name = std::string("Shapes/") + shape.name + "/" + std::string(rule_id_text(rule));
      benchmark::RegisterBenchmark(name.c_str(), [rule, make = shape.make](benchmark::State& state) {
        run_shape(state, rule, make);
      })
          ->Arg(2500)
          ->Arg(5000)
          ->Arg(10000)
          ->Arg(20000)
          ->Arg(40000)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("Cliffs/paren_terms/reflow-parentheses", [](benchmark::State& state) {
    run_shape(state, RuleId::kReflowParentheses, paren_terms);
  })
      ->RangeMultiplier(2)
      ->Range(64, 512)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Cliffs/nested_paren_lines/reflow-parentheses", [](benchmark::State& state) {
    run_shape(state, RuleId::kReflowParentheses, nested_paren_lines);
  })
      ->Arg(250)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "Cliffs/repeated_imports/prune-inert-imports",
      [](benchmark::State& state) { run_shape(state, RuleId::kPruneInertImports, repeated_imports); })
      ->Arg(2500)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Cliffs/assignments/band-constants", [](benchmark::State& state) {
    run_shape(state, RuleId::kBandConstants, assignments);
  })
      ->Arg(2500)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace velin::rules
