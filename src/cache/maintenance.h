// Keeping the result cache within its caps, and the `cache` subcommands.
//
// What maintenance counts as an entry: a regular file (not a directory, not a link) named by a
// cache key (64 lowercase hex digits) or as a temporary file (".velin-XXXXXX.tmp", or the
// ".tmpXXXXXX" of earlier versions); "own-output" and a "notes.txt" do not. Sizes are rounded up
// to whole 4,096-byte blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cache/result_cache.h"
#include "config/config.h"
#include "support/env_lookup.h"
#include "support/file_system.h"
#include "support/result.h"

namespace velin::cache {

/// What a sweep or a clean removed.
struct RemovalCounts {
  uint64_t bytes = 0;
  uint64_t entries = 0;
  bool operator==(const RemovalCounts&) const = default;
};

/// Writes one line of diagnostics text (already ending in "\n") to standard error.
using ErrorSink = std::function<void(std::string_view text)>;
/// Writes result text to standard output; a failure ends the command.
using OutputSink = std::function<Result<void>(std::string_view text)>;

/// True when `name` counts as an entry: 64 lowercase hex digits (a cache key), or a temporary
/// file (`is_temp_file_name`). Nothing else in a cache directory is ever touched.
bool is_entry_name(std::string_view name);
/// True for a version directory's name: 16 lowercase hex digits.
bool is_version_dir_name(std::string_view name);
/// True for any file name the cache makes: an entry, a temporary file, or "own-output".
bool is_cache_file_name(std::string_view name);
/// `size` rounded up to a multiple of 4,096.
uint64_t rounded_size(uint64_t size);

/// Removes stray files of the root and version directories of other program versions untouched
/// for an hour, then, when this version's entries exceed either cap, the oldest entries until
/// both are within four fifths of their caps (at least one entry stays). Eviction failures print
/// "warning: cache eviction: {}" to `err` and leave the entry. Returns what was removed.
RemovalCounts enforce_cache_caps(FileSystem& fs, const CacheLocation& location, uint64_t max_entries,
                                 uint64_t max_bytes, const ErrorSink& err);

/// Removes the files directly in `dir`, then `dir` itself, adding what it removed to `counts`.
/// Failures are ignored: a directory that still holds something stays.
void remove_cache_tree(FileSystem& fs, const std::string& dir, RemovalCounts& counts);

/// "in the future", or the age in the largest fitting unit: "59s ago", "1m ago", "23h ago", "1d ago".
std::string format_age(FileTime time, FileTime now);

/// The outcome of a `cache` subcommand that did not fail with an error value: `kFailed` means
/// its message is printed already (exit status 4).
enum class CommandStatus : uint8_t { kDone = 0, kFailed = 4 };

/// "removed {} entries ({} bytes)\n".
Result<void> print_removal_report(const OutputSink& out, RemovalCounts counts);

/// `cache info`: the root, the entry count and bytes over the root and every directory one level
/// below it, and the ages of the oldest and newest entry when there is one.
Result<CommandStatus> cache_info(FileSystem& fs, const EnvLookup& env, const OutputSink& out,
                                 const ErrorSink& err);

/// `cache clean`: removes everything below the root and recreates the version directory.
Result<CommandStatus> cache_clean(FileSystem& fs, const EnvLookup& env, const OutputSink& out,
                                  const ErrorSink& err);

/// `cache compact`: `enforce_cache_caps` with the caps of `settings` (its `enabled` is ignored).
Result<CommandStatus> cache_compact(FileSystem& fs, const EnvLookup& env, const config::CacheConfig& settings,
                                    const OutputSink& out, const ErrorSink& err);

}  // namespace velin::cache
