// Per-file costs of the configuration: the resolver renders a text for every file that an
// override applies to, and compiles a configuration once per distinct text.
#include <benchmark/benchmark.h>

#include "config/overrides.h"
#include "config/read.h"

namespace velin::config {
namespace {

void BM_RenderConfigText(benchmark::State& state) {
  Config config;
  for (auto _ : state) benchmark::DoNotOptimize(config.to_toml_string());
}
BENCHMARK(BM_RenderConfigText);

void BM_ParseAndReadFullText(benchmark::State& state) {
  std::string text = Config{}.to_toml_string();
  for (auto _ : state) {
    auto table = parse_toml(text);
    benchmark::DoNotOptimize(Config::deserialize(*table, ignore_unknown_keys()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndReadFullText);

void BM_ConfigTextForOverriddenPath(benchmark::State& state) {
  NoticeSink sink([](std::string_view) {});
  auto table = parse_toml(
      "code-line-length = 100\n[rules.reflow-calls]\nmax-args = 5\n"
      "[[overrides]]\npaths = [\"tests/**/*.py\", \"*_test.py\"]\ncode-line-length = 120\n");
  auto source = source_from_table("/proj", *table, sink);
  for (auto _ : state) benchmark::DoNotOptimize(config_text_for(*source, "/proj/tests/a/b_test.py"));
}
BENCHMARK(BM_ConfigTextForOverriddenPath);

void BM_OverrideMatch(benchmark::State& state) {
  auto set = compile_override_paths(std::vector<std::string>{"tests/**/*.py", "{src,lib}/*_gen.py"});
  ConfigOverride o{*set, {}};
  for (auto _ : state) benchmark::DoNotOptimize(o.matches("/proj/src/pkg/mod/deep/file_gen.py", "/proj"));
}
BENCHMARK(BM_OverrideMatch);

}  // namespace
}  // namespace velin::config
