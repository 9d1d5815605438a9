#include "cache/cache_key.h"

#include "support/version.h"

namespace velin::cache {

Blake3 cache_key_prefix(std::string_view toml_text, const pipeline::Pipeline& pipeline,
                        bool against_rewrite) {
  Blake3 hasher = Blake3::derive_key(against_rewrite ? kKeyContextAgainstRewrite : kKeyContextAsWritten);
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

}  // namespace velin::cache
