// The result cache: where it lives, how a file's key is made, and looking up, refreshing and
// storing entries.
//
// Layout below the root:
//
//   <root>/<version dir>/               first 16 hex digits of BLAKE3(u64-LE(6) "0.10.1"
//                                       u64-LE(2) "11"): entries of other versions are never read
//   <root>/<version dir>/<64 hex>       one entry, named by its key: the entry's seal, then its
//                                       bytes (cache/entry.h)
//   <root>/<version dir>/own-output     the keys of texts the formatter wrote, 32 bytes each
//   <root>/<version dir>/.velin-XXXXXX.tmp
//                                       an entry being written; renamed into place when whole
//
// The seal is the 32-byte BLAKE3 hash, keyed with the entry's key, of the entry's bytes: an
// entry file damaged on disk, or copied under another key, is a miss (and is replaced by the
// next store), never a result. Every failure of a lookup, refresh, store or own-output append
// is silent: the cache only ever holds copies of results that can be computed again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cache/codec.h"
#include "cache/entry.h"
#include "outcome/outcome.h"
#include "source/source_kind.h"
#include "support/blake3.h"
#include "support/env_lookup.h"
#include "support/file_system.h"
#include "support/result.h"

namespace velin::cache {

inline constexpr std::string_view kOwnOutputName = "own-output";

/// The cache's root and the directory of this program version's entries.
struct CacheLocation {
  std::string version_dir;
  std::string root;
  bool operator==(const CacheLocation&) const = default;
};

using CacheKey = std::array<uint8_t, 32>;

struct CacheKeyHash {
  size_t operator()(const CacheKey& key) const;
};

/// The keys of the texts the formatter itself wrote.
using OwnOutputSet = std::unordered_set<CacheKey, CacheKeyHash>;

/// The version directory's name for a program version and cache format.
std::string version_dir_name(std::string_view version, std::string_view cache_format);
/// The version directory's name for this program.
std::string version_dir_name();

/// The cache root from the environment: `VELIN_CACHE_DIR`, else `$XDG_CACHE_HOME/velin` (an
/// absolute XDG_CACHE_HOME only), else `$HOME/.cache/velin`. Empty values count as unset. Fails
/// with "no platform cache directory is available" when none applies.
Result<std::string> cache_root_path(const EnvLookup& env);

/// The location, with the version directory (and its parents) created. Fails with "no platform
/// cache directory is available" or "failed to create directory `{}`: {}".
Result<CacheLocation> cache_root(FileSystem& fs, const EnvLookup& env);

/// The text of `kind` hashed into keys: "python", "stub" or "ipynb".
std::string_view kind_tag(source::SourceKind kind);

/// The key of one file: a copy of the compiled configuration's `key_hasher` fed with the framed
/// path, kind tag and bytes. `key_hasher` itself is not changed.
CacheKey cache_key(const Blake3& key_hasher, std::string_view path, source::SourceKind kind,
                   std::string_view bytes);

/// `version_dir` joined with the key's 64 lowercase hex digits.
std::string entry_path(const CacheLocation& location, const CacheKey& key);

/// The length of an entry file's seal, which comes before the entry's bytes.
inline constexpr size_t kEntrySealBytes = 32;
/// The seal of an entry's bytes stored under `key`: their BLAKE3 hash keyed with `key`.
CacheKey entry_seal(const CacheKey& key, std::string_view entry_bytes);
/// The entry's bytes of an entry file stored under `key` when its seal holds; nothing when the
/// file is too short for a seal or its bytes are not the ones sealed under `key`.
std::optional<std::string_view> unsealed_entry(const CacheKey& key, std::string_view file_bytes);

/// The decoded entry of `key`; nothing when it is missing, unreadable, damaged (its seal does
/// not hold) or undecodable.
std::optional<CacheEntry> look_up_entry(const FileSystem& fs, const CacheLocation& location,
                                        const CacheKey& key);

/// Sets the entry's modification time to now when it is an hour old or more, or in the future,
/// so that eviction spares entries in use at the cost of one update per hour. Failures are ignored.
void refresh_entry(FileSystem& fs, const CacheLocation& location, const CacheKey& key);

/// `look_up_entry`, then `refresh_entry` of an entry that decodes, from one read of the entry's
/// file: its modification time is the one that read saw. Keeps `detail` of the entry. The bytes
/// go through a buffer kept per thread, so a run of look-ups allocates only what it keeps.
std::optional<CacheEntry> look_up_and_refresh(FileSystem& fs, const CacheLocation& location,
                                              const CacheKey& key, EntryDetail detail);

/// Writes `entry` under `key` through a fresh temporary file renamed into place. Returns whether
/// the entry was written; a failure removes the temporary file and is otherwise silent. The
/// caller gives an entry with a notebook part exactly for notebooks.
bool store_entry(FileSystem& fs, const CacheLocation& location, const CacheKey& key, const CacheEntry& entry);
/// `store_entry` of the entry that restores `processed`, a file of `kind`, encoded in place.
bool store_outcome(FileSystem& fs, const CacheLocation& location, const CacheKey& key,
                   const outcome::Processed& processed, source::SourceKind kind);

/// The own-output file is restarted by the first append after it grows past this size.
inline constexpr uint64_t kOwnOutputRestartBytes = 1'048'576;

/// Appends `key` to the own-output file, truncating it first when it is past 1 MiB. Silent.
void append_own_output(FileSystem& fs, const CacheLocation& location, const CacheKey& key);

/// Every whole 32-byte key of the own-output file; empty when it is missing or unreadable.
OwnOutputSet load_own_output_set(const FileSystem& fs, const CacheLocation& location);

}  // namespace velin::cache
