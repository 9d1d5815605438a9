// The benchmark corpus (support/testing/bench_corpus.h) parsed once per process: the models of
// every file that parses, for benchmarks of the analyses over a source model.
#pragma once

#include <cstdint>
#include <vector>

#include "source/source_context.h"
#include "support/testing/bench_corpus.h"

namespace velin::testing {

struct ParsedBenchCorpus {
  std::vector<source::SourceContext> models;
  int64_t bytes = 0;  // the source bytes of the models
};

/// The parsed corpus, built on first use; files that do not parse are left out. Every model holds
/// `forecasters`, those of the first call (a benchmark of the rules passes the factory's).
inline const ParsedBenchCorpus& parsed_bench_corpus(const source::Forecasters& forecasters = {}) {
  static const ParsedBenchCorpus parsed = [&] {
    ParsedBenchCorpus out;
    for (const auto& path : bench_corpus_paths(bench_corpus_dir())) {
      auto model = source::parse_source(read_bench_file(path), "bench.py", source::SourceKind::kPython, {});
      if (!model.ok()) continue;
      model->set_forecasters(forecasters);
      out.bytes += static_cast<int64_t>(model->text().size());
      out.models.push_back(std::move(*model));
    }
    return out;
  }();
  return parsed;
}

}  // namespace velin::testing
