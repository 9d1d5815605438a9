/*
 * Turns a configuration and a rule selection into a `CompiledConfig`, feeding the serialized text
 * and the selected rule ids into a hasher that is left open for per-file data.
 */
#include "pipeline/compiled_config.h"

#include "support/version.h"

namespace velin::pipeline {

Blake3 cache_key_prefix(std::string_view toml_text, const Pipeline& pipeline, bool against_rewrite) {
  Blake3 hasher = Blake3::derive_key(against_rewrite ? kKeyContextAgainstRewrite : kKeyContextAsWritten);
  // The length fixes where the text ends; without it, bytes could pass between the text and the
  // rule ids and still hash the same.
  hasher.update_u64_le(toml_text.size());
  hasher.update(toml_text);
  for (const auto& rule : pipeline.rules()) {
    hasher.update(rule->id_text());
    hasher.update(std::string_view("\n"));
  }
  hasher.update(std::string_view(kVersion));
  hasher.update(kCacheFormat);
  return hasher;
}

CompiledConfig compile_config(const config::Config& config, std::span<const std::string> select,
                              std::span<const std::string> ignore, bool against_rewrite, RuleFactory factory) {
  config::Config copy = config.clone();
  Pipeline pipeline = build_pipeline(copy, select, ignore, factory);
  // Serialized and hashed before the moves below, which give up `copy` and `toml_text`.
  std::string toml_text = copy.to_toml_string();
  Blake3 hasher = cache_key_prefix(toml_text, pipeline, against_rewrite);
  return CompiledConfig{.config = std::move(copy),
                        .toml_text = std::move(toml_text),
                        .pipeline = std::move(pipeline),
                        .key_hasher = hasher};
}

}  // namespace velin::pipeline
