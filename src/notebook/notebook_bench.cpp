// Reading a notebook into its concatenated source, and writing it out again, over notebooks with
// outputs as Jupyter saves them.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "notebook/notebook.h"

namespace {

/// A notebook of about `bytes` bytes: markdown and code cells in turn, each code cell with a
/// stream output and a base64 image.
std::string make_notebook(size_t bytes) {
  nlohmann::ordered_json cells = nlohmann::ordered_json::array();
  std::string image(2000, 'A');
  size_t i = 0;
  // Measuring serializes the whole array again, so it happens once per batch of 50 cell pairs; the
  // result overshoots `bytes` by up to about one batch.
  while (nlohmann::ordered_json(cells).dump(1).size() < bytes) {
    // `i` runs on across batches, which keeps step numbers and function names distinct throughout
    // the notebook.
    for (size_t k = 0; k < 50; ++k, ++i) {
      cells.push_back({{"cell_type", "markdown"}, {"metadata", nlohmann::ordered_json::object()},
                       {"source", {fmt::format("## Step {}\n", i), "Some text, ünïcode.\n"}}});
      nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
      outputs.push_back({{"name", "stdout"}, {"output_type", "stream"}, {"text", {"line one\n", "line two\n"}}});
      outputs.push_back({{"data", {{"image/png", image}, {"text/plain", {"<Figure>"}}}},
                         {"metadata", nlohmann::ordered_json::object()},
                         {"output_type", "display_data"}});
      cells.push_back({{"cell_type", "code"}, {"execution_count", i}, {"metadata", nlohmann::ordered_json::object()},
                       {"outputs", outputs},
                       {"source", {fmt::format("def f_{}(a, b):\n", i), "    return a + b\n", "f(1, 2)"}}});
    }
  }
  nlohmann::ordered_json document = {{"cells", cells},
                                     {"metadata", {{"language_info", {{"name", "python"}}}}},
                                     {"nbformat", 4},
                                     {"nbformat_minor", 5}};
  return document.dump(1, ' ', false) + "\n";
}

void BM_ReadNotebook(benchmark::State& state) {
  // The argument is in MiB: 20 << 20 is 20,971,520 bytes. The text is built before the timed loop,
  // so generating it is not measured.
  const std::string text = make_notebook(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto notebook = velin::notebook::read_notebook(text);
    benchmark::DoNotOptimize(notebook);
  }
  // Counts the JSON input, outputs and images included, so the throughput is per byte of notebook
  // rather than per byte of Python source.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadNotebook)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_WriteNotebook(benchmark::State& state) {
  const std::string text = make_notebook(static_cast<size_t>(state.range(0)) << 20);
  auto notebook = velin::notebook::read_notebook(text);
  // After `SkipWithError` the loop below runs no iteration, so `value()` is not reached when the
  // read failed.
  if (!notebook.ok()) state.SkipWithError("the generated notebook did not read");
  for (auto _ : state) {
    std::string written = velin::notebook::write_notebook(notebook.value());
    benchmark::DoNotOptimize(written);
  }
  // The input length stands for the bytes written: `make_notebook` dumps with the same indentation
  // and final line feed as `write_notebook`, so both texts are equally long.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteNotebook)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
