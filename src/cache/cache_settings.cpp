#include "cache/cache_settings.h"

#include <fmt/format.h>

namespace velin::cache {

const OwnOutputSet& CacheSettings::own_output(const FileSystem& fs) const {
  std::call_once(own_output_once_, [&] { own_output_ = load_own_output_set(fs, location_); });
  return own_output_;
}

std::unique_ptr<CacheSettings> open_run_cache(const config::CacheConfig& config, bool no_cache,
                                              FileSystem& fs, const EnvLookup& env, const ErrorSink& err) {
  if (no_cache || !config.enabled) return nullptr;
  Result<CacheLocation> location = cache_root(fs, env);
  if (!location.ok()) {
    err(fmt::format("warning: cache disabled: {}\n", location.error().message()));
    return nullptr;
  }
  return std::make_unique<CacheSettings>(std::move(*location), config.max_entries,
                                         uint64_t{config.max_size_mib} * 1'048'576);
}

void maintain_after_run(const CacheSettings& settings, FileSystem& fs, const ErrorSink& err) {
  if (!settings.entry_written()) return;
  (void)enforce_cache_caps(fs, settings.location(), settings.max_entries(), settings.max_bytes(), err);
}

}  // namespace velin::cache
