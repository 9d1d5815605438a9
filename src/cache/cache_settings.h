// The result cache as one run uses it: where it lives, its caps, the own-output keys loaded once
// by the first worker that needs them, and whether any worker stored an entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "cache/maintenance.h"
#include "cache/result_cache.h"
#include "config/config.h"
#include "support/env_lookup.h"
#include "support/file_system.h"

namespace velin::cache {

/// Shared by every worker of a run; only `own_output` (once) and `entry_written` change.
class CacheSettings {
 public:
  CacheSettings(CacheLocation location, uint64_t max_entries, uint64_t max_bytes)
      : location_(std::move(location)), max_entries_(max_entries), max_bytes_(max_bytes) {}
  CacheSettings(const CacheSettings&) = delete;
  CacheSettings& operator=(const CacheSettings&) = delete;

  const CacheLocation& location() const { return location_; }
  uint64_t max_entries() const { return max_entries_; }
  uint64_t max_bytes() const { return max_bytes_; }

  /// The own-output keys, read from disk by the first caller while later callers wait; keys
  /// appended afterwards in the same run are not seen.
  const OwnOutputSet& own_output(const FileSystem& fs) const;

  void mark_entry_written() { entry_written_.store(true, std::memory_order_relaxed); }
  bool entry_written() const { return entry_written_.load(std::memory_order_relaxed); }

 private:
  CacheLocation location_;
  uint64_t max_entries_;
  uint64_t max_bytes_;
  mutable std::once_flag own_output_once_;
  mutable OwnOutputSet own_output_;
  std::atomic<bool> entry_written_{false};
};

/// The run's cache settings, or null when the cache is off: by `no_cache`, by `enabled = false`
/// (both silently), or because `cache_root` failed ("warning: cache disabled: {}" on `err`).
std::unique_ptr<CacheSettings> open_run_cache(const config::CacheConfig& config, bool no_cache,
                                              FileSystem& fs, const EnvLookup& env, const ErrorSink& err);

/// Maintenance after a run: `enforce_cache_caps` with the run's caps when an entry was written.
/// The counts are dropped; only eviction warnings are printed.
void maintain_after_run(const CacheSettings& settings, FileSystem& fs, const ErrorSink& err);

}  // namespace velin::cache
