/*
 * Copies the configuration, builds the pipeline from the copy, and starts the cache-key hasher
 * from the copy's text and that pipeline.
 */
#include "driver/compiled_config.h"

#include "cache/cache_key.h"

namespace velin::driver {

CompiledConfig compile_config(const config::Config& config, std::span<const std::string> select,
                              std::span<const std::string> ignore, bool against_rewrite,
                              pipeline::RuleFactory factory) {
  config::Config copy = config.clone();
  pipeline::Pipeline pipeline = pipeline::build_pipeline(copy, select, ignore, factory);
  std::string toml_text = copy.to_toml_string();
  // Must come before the moves below, which hand over the text and the pipeline it reads.
  Blake3 hasher = cache::cache_key_prefix(toml_text, pipeline, against_rewrite);
  return CompiledConfig{.config = std::move(copy),
                        .toml_text = std::move(toml_text),
                        .pipeline = std::move(pipeline),
                        .key_hasher = hasher};
}

}  // namespace velin::driver
