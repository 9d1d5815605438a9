// The cache-key prefix of a compiled configuration: everything in a result-cache key that does
// not depend on the file, absorbed once per configuration and cloned per file (`cache_key` in
// cache/result_cache.h adds the file's path, kind and text).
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
//   2 bytes  the cache format "11"
//
// The selection enters only through the selected ids, so two selections that pick the same rules
// share keys; every setting (`enabled` included) enters through the text.
#pragma once

#include <string_view>

#include "pipeline/pipeline.h"
#include "support/blake3.h"

namespace velin::cache {

inline constexpr std::string_view kKeyContextAsWritten = "velin cache entry, diagnostics as written";
inline constexpr std::string_view kKeyContextAgainstRewrite =
    "velin cache entry, diagnostics against the rewrite";
/// The cache format; a new one gives new keys for everything.
inline constexpr std::string_view kCacheFormat = "11";

/// The hasher seeded with the cache-key prefix of `toml_text` and `pipeline`. `against_rewrite`
/// chooses the key context: entries of diagnostics as written and of diagnostics against the
/// rewrite never share a key.
Blake3 cache_key_prefix(std::string_view toml_text, const pipeline::Pipeline& pipeline, bool against_rewrite);

}  // namespace velin::cache
