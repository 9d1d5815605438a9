// A configuration made ready to run: the configuration, its pipeline for the run's rule
// selection, its TOML text, and the result-cache key hasher already fed with everything in a
// cache key that does not depend on the file (the prefix, cache/cache_key.h).
//
// `compile_config` is the one place a run builds a pipeline from a configuration.
#pragma once

#include <span>
#include <string>

#include "config/config.h"
#include "pipeline/pipeline.h"
#include "support/blake3.h"

namespace velin::driver {

/// Immutable once built; shared read-only by every file that resolves to it.
struct CompiledConfig {
  /// The configuration as given (selection not applied).
  config::Config config;
  /// `config.to_toml_string()`.
  std::string toml_text;
  pipeline::Pipeline pipeline;
  /// Fed with the cache-key prefix, never finalized; users copy it.
  Blake3 key_hasher;
};

/// Compiles `config` under the rule selection, its rules built by `factory` (the run passes
/// `rules::all::factory()`). `against_rewrite` chooses the key context: entries of diagnostics as
/// written and of diagnostics against the rewrite never share a key.
[[nodiscard]] CompiledConfig compile_config(const config::Config& config, std::span<const std::string> select,
                                            std::span<const std::string> ignore, bool against_rewrite,
                                            pipeline::RuleFactory factory);

}  // namespace velin::driver
