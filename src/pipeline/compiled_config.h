// A configuration made ready to run: the configuration, its pipeline for the run's rule
// selection, its TOML text, and the result-cache key hasher already fed with everything in a
// cache key that does not depend on the file.
//
// Cache-key prefix, in the order absorbed by a BLAKE3 hasher in key-derivation mode:
//
//   context  kKeyContextAgainstRewrite ("velin cache entry, diagnostics against the rewrite")
//            when the cache holds diagnostics measured against the rewrite, else
//            kKeyContextAsWritten ("velin cache entry, diagnostics as written"); selects the
//            derived key, it is not absorbed as data
//   8 bytes  byte length of `toml_text`, unsigned 64-bit little-endian
//   n bytes  `toml_text`
//   per rule the id of every selected rule, in pipeline order, each followed by "\n"
//   6 bytes  the program version "0.10.1"
//   2 bytes  the cache format "10"
//
// The selection enters only through the selected ids, so two selections that pick the same rules
// share keys; every setting (`enabled` included) enters through the text. The result cache clones
// the hasher per file and adds the file's path, kind and text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/config.h"
#include "pipeline/pipeline.h"
#include "support/blake3.h"

namespace velin::pipeline {

inline constexpr std::string_view kKeyContextAsWritten = "velin cache entry, diagnostics as written";
inline constexpr std::string_view kKeyContextAgainstRewrite = "velin cache entry, diagnostics against the rewrite";
/// The cache format; a new one gives new keys for everything.
inline constexpr std::string_view kCacheFormat = "10";

/// Immutable once built; shared read-only by every file that resolves to it.
struct CompiledConfig {
  /// The configuration as given (selection not applied).
  config::Config config;
  /// `config.to_toml_string()`.
  std::string toml_text;
  Pipeline pipeline;
  /// Fed with the cache-key prefix, never finalized; users copy it.
  Blake3 key_hasher;
};

/// Compiles `config` under the rule selection, its rules built by `factory`. `against_rewrite`
/// chooses the key context: entries of diagnostics as written and of diagnostics against the
/// rewrite never share a key.
[[nodiscard]] CompiledConfig compile_config(const config::Config& config, std::span<const std::string> select,
                                            std::span<const std::string> ignore, bool against_rewrite,
                                            RuleFactory factory);

/// The hasher seeded with the cache-key prefix of `toml_text` and `pipeline`.
Blake3 cache_key_prefix(std::string_view toml_text, const Pipeline& pipeline, bool against_rewrite);

}  // namespace velin::pipeline
