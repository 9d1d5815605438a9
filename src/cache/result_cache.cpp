/*
 * Turns a key into a file in a per-version directory and back into an entry. A key is a framed
 * hash over the configuration, path, kind and bytes, and its hex form is the file name. Stores
 * encode behind 32 reserved bytes, fill those with a seal keyed by the entry's key, write a
 * temporary file and rename it into place. Look-ups go the other way: read, check the seal, and
 * only then decode. The directory must exist before a store, which cache_root sees to. Own-output
 * is a separate append-only list of raw keys beside the entries.
 */
#include "cache/result_cache.h"

#include <fmt/format.h>

#include <cstring>
#include <system_error>

#include "cache/codec.h"
#include "cache/temp_name.h"
#include "cache/cache_key.h"
#include "support/file_read.h"
#include "support/version.h"

namespace velin::cache {
namespace {

// Compared with >=, so an entry 3599 seconds old is left alone and one of 3600 seconds is touched.
constexpr auto kRefreshAge = std::chrono::seconds(3600);

std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Creates a new temporary file holding `bytes` in `dir`; its path, or nothing.
std::optional<std::string> write_temp_file(FileSystem& fs, const std::string& dir, std::string_view bytes) {
  // Each attempt number is passed to temp_file_name for a name to try; a taken name costs one
  // attempt, and any other error ends the loop.
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string path = join_path(dir, temp_file_name(attempt));
    Result<void> created = fs.create_new_file(path, bytes);
    if (created.ok()) return path;
    // The name belongs to someone else's file, perhaps another process storing an entry, so it
    // must not be removed as a partial write of ours would be.
    if (created.error().io_code() == std::errc::file_exists) continue;
    // The name may exist now even though the write failed part-way.
    (void)fs.remove_file(path);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Takes the first sizeof(size_t) of the 32 key bytes; memcpy avoids an unaligned or aliasing read.
size_t CacheKeyHash::operator()(const CacheKey& key) const {
  size_t hash;
  std::memcpy(&hash, key.data(), sizeof hash);  // the key is already a uniform hash
  return hash;
}

// Framing puts each part's length before it, so "1" with "23" and "12" with "3" give different
// names. Eight bytes of hash make 16 hex digits.
std::string version_dir_name(std::string_view version, std::string_view cache_format) {
  Blake3 hasher;
  hasher.update_framed(version).update_framed(cache_format);
  return hasher.finalize_hex(8);
}

std::string version_dir_name() { return version_dir_name(kVersion, kCacheFormat); }

Result<std::string> cache_root_path(const EnvLookup& env) {
  if (auto dir = non_empty(env, "VELIN_CACHE_DIR")) return *dir;
  // front() is valid because non_empty has already turned an empty value into nothing.
  if (auto xdg = non_empty(env, "XDG_CACHE_HOME"); xdg && xdg->front() == '/')
    return join_path(*xdg, "velin");
  if (auto home = non_empty(env, "HOME")) return join_path(join_path(*home, ".cache"), "velin");
  return Error::message("no platform cache directory is available");
}

Result<CacheLocation> cache_root(FileSystem& fs, const EnvLookup& env) {
  std::string root = VELIN_TRY(cache_root_path(env));
  // Members are initialized in declaration order, so version_dir is built from root before root is
  // moved from. Swapping the two fields in the struct would break this.
  CacheLocation location{.version_dir = join_path(root, version_dir_name()), .root = std::move(root)};
  if (Result<void> created = fs.create_directories(location.version_dir); !created.ok()) {
    return Error::message(
        fmt::format("failed to create directory `{}`: {}", location.version_dir, created.error().message()));
  }
  return location;
}

// These strings are hashed into keys, so changing one makes the existing entries of that kind
// unreachable.
std::string_view kind_tag(source::SourceKind kind) {
  switch (kind) {
    case source::SourceKind::kPython:
      return "python";
    case source::SourceKind::kStub:
      return "stub";
    case source::SourceKind::kNotebook:
      return "ipynb";
  }
  VELIN_UNREACHABLE("every source kind has a key tag");
}

CacheKey cache_key(const Blake3& key_hasher, std::string_view path, source::SourceKind kind,
                   std::string_view bytes) {
  Blake3 hasher = key_hasher;
  hasher.update_framed(path).update_framed(kind_tag(kind)).update_framed(bytes);
  return hasher.finalize();
}

std::string entry_path(const CacheLocation& location, const CacheKey& key) {
  return join_path(location.version_dir, to_hex(key));
}

CacheKey entry_seal(const CacheKey& key, std::string_view entry_bytes) {
  return Blake3::keyed(key).update(entry_bytes).finalize();
}

// The result is a view into `file_bytes`, which must outlive it.
std::optional<std::string_view> unsealed_entry(const CacheKey& key, std::string_view file_bytes) {
  // A file of exactly 32 bytes passes this check with an empty body, and then stands or falls by
  // the seal comparison.
  if (file_bytes.size() < kEntrySealBytes) return std::nullopt;
  std::string_view body = file_bytes.substr(kEntrySealBytes);
  CacheKey seal = entry_seal(key, body);
  if (std::memcmp(seal.data(), file_bytes.data(), kEntrySealBytes) != 0) return std::nullopt;
  return body;
}

std::optional<CacheEntry> look_up_entry(const FileSystem& fs, const CacheLocation& location,
                                        const CacheKey& key) {
  Result<std::string> bytes = fs.read_file(entry_path(location, key));
  if (!bytes.ok()) return std::nullopt;
  std::optional<std::string_view> body = unsealed_entry(key, *bytes);
  if (!body) return std::nullopt;
  // Decoding comes after the seal check but can still fail, since a seal only shows that the bytes
  // are the ones sealed, not that they form a valid entry.
  auto entry = decode_entry(*body);
  if (!entry.ok()) return std::nullopt;
  return std::move(*entry);
}

namespace {

// Sets the entry at `path`, last modified at `modified`, to now if it is due.
void refresh_if_due(FileSystem& fs, const std::string& path, FileTime modified) {
  FileTime now = fs.now();
  // A time in the future gives a negative age, which would not count as due until the clock had
  // caught up by an hour, hence the separate test.
  if (modified > now || now - modified >= kRefreshAge) (void)fs.set_modified(path, now);
}

}  // namespace

void refresh_entry(FileSystem& fs, const CacheLocation& location, const CacheKey& key) {
  std::string path = entry_path(location, key);
  Result<FileInfo> info = fs.stat(path);
  if (info.ok()) refresh_if_due(fs, path, info->modified);
}

std::optional<CacheEntry> look_up_and_refresh(FileSystem& fs, const CacheLocation& location,
                                              const CacheKey& key, EntryDetail detail) {
  thread_local std::string path;
  thread_local std::string buffer;
  path.assign(location.version_dir);
  // Builds the same path as entry_path in the reused string. The two must agree, or stored entries
  // would not be found here.
  if (!path.empty() && path.back() != '/') path += '/';
  path += to_hex(key);
  Result<FileRead> read = read_file_into(fs, path, buffer);
  if (!read.ok()) return std::nullopt;
  std::optional<std::string_view> body = unsealed_entry(key, read->bytes);
  if (!body) return std::nullopt;
  auto entry = decode_entry(*body, detail);
  if (!entry.ok()) return std::nullopt;
  // Reached only once the entry has decoded, so a damaged file keeps its old time instead of
  // looking recently used.
  refresh_if_due(fs, path, read->info.modified);
  return std::move(*entry);
}

namespace {

// An entry file's bytes begin with room for the seal, which `store_sealed` fills.
std::string unsealed_file() {
  std::string bytes;
  // With 32 bytes taken by the seal, an entry of up to 8160 bytes fits without the string growing.
  bytes.reserve(8192);
  bytes.resize(kEntrySealBytes);
  return bytes;
}

// Seals the entry that follows the seal's room in `bytes` and stores the file under `key`.
bool store_sealed(FileSystem& fs, const CacheLocation& location, const CacheKey& key, std::string& bytes) {
  // The hash starts after the seal's room, so the placeholder bytes do not affect it.
  CacheKey seal = entry_seal(key, std::string_view(bytes).substr(kEntrySealBytes));
  std::memcpy(bytes.data(), seal.data(), kEntrySealBytes);
  std::optional<std::string> temp = write_temp_file(fs, location.version_dir, bytes);
  if (!temp) return false;
  // The temporary file lies in the same directory as its target, so the rename replaces an older
  // entry in one step and readers see either the old file or the whole new one.
  if (!fs.rename(*temp, entry_path(location, key)).ok()) {
    (void)fs.remove_file(*temp);
    return false;
  }
  return true;
}

}  // namespace

bool store_entry(FileSystem& fs, const CacheLocation& location, const CacheKey& key,
                 const CacheEntry& entry) {
  std::string bytes = unsealed_file();
  encode_entry_to(entry, bytes);
  return store_sealed(fs, location, key, bytes);
}

bool store_outcome(FileSystem& fs, const CacheLocation& location, const CacheKey& key,
                   const outcome::Processed& processed, source::SourceKind kind) {
  std::string bytes = unsealed_file();
  encode_outcome_to(processed, kind == source::SourceKind::kNotebook, bytes);
  return store_sealed(fs, location, key, bytes);
}

void append_own_output(FileSystem& fs, const CacheLocation& location, const CacheKey& key) {
  std::string path = join_path(location.version_dir, kOwnOutputName);
  Result<FileInfo> info = fs.stat(path);
  // A missing file fails the stat and leaves restart false, so the append starts it. At exactly
  // 1,048,576 bytes the key is still appended; the append after that restarts the file.
  bool restart = info.ok() && info->size > kOwnOutputRestartBytes;
  std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  (void)fs.append_file(path, bytes, restart);
}

OwnOutputSet load_own_output_set(const FileSystem& fs, const CacheLocation& location) {
  OwnOutputSet keys;
  Result<std::string> bytes = fs.read_file(join_path(location.version_dir, kOwnOutputName));
  if (!bytes.ok()) return keys;
  std::string_view rest = *bytes;
  keys.reserve(rest.size() / 32);
  // Keys are stored raw with no separator, so the file is read in steps of 32. A tail shorter than
  // that, such as a partly written key, is dropped: 71 bytes give two keys. Repeated keys collapse
  // in the set.
  while (rest.size() >= 32) {
    CacheKey key;
    std::memcpy(key.data(), rest.data(), key.size());
    keys.insert(key);
    rest.remove_prefix(32);
  }
  return keys;
}

}  // namespace velin::cache
