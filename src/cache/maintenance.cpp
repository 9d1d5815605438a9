/*
 * Keeps the result cache within its entry and byte caps and carries out the info, clean and
 * compact commands. Deletion is decided by name, so files and directories whose names do not have
 * the cache's form stay. Info and eviction work on entries gathered with a rounded size and a
 * modification time; the root sweep and clean remove as they list, adding to a RemovalCounts
 * passed along. A command resolves the cache location first, prints that failure itself and
 * returns kFailed, whereas a failed write to standard output comes back as an error value.
 */
#include "cache/maintenance.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "cache/temp_name.h"

namespace velin::cache {
namespace {

constexpr auto kForeignVersionAge = std::chrono::seconds(3600);
constexpr uint64_t kBlock = 4096;

struct EntryFile {
  std::string path;
  FileTime modified;
  uint64_t size = 0;  // rounded
};

// The entries directly in `dir`; a failed listing gives none, an entry that cannot be read is left out.
std::vector<EntryFile> collect_entries(const FileSystem& fs, const std::string& dir) {
  std::vector<EntryFile> entries;
  Result<Listing> listing = fs.list_directory(dir);
  if (!listing.ok()) return entries;
  for (const DirEntry& entry : listing->entries) {
    if (entry.type != FileType::kFile || !is_entry_name(entry.name)) continue;
    std::string path = join_path(dir, entry.name);
    Result<FileInfo> info = fs.stat(path);
    // Checked again because another process sharing the cache may remove or replace the file
    // between the listing and this call.
    if (!info.ok() || info->type != FileType::kFile) continue;
    entries.push_back(EntryFile{std::move(path), info->modified, rounded_size(info->size)});
  }
  return entries;
}

// Removes a file, adding it to `counts` when the removal succeeds.
void remove_counted(FileSystem& fs, const std::string& path, RemovalCounts& counts) {
  // The size must be read before the removal, as afterwards there is no file to ask. If this fails
  // and the removal works, the file counts as an entry but adds no bytes.
  Result<FileInfo> info = fs.stat(path);
  if (!fs.remove_file(path).ok()) return;
  counts.entries += 1;
  if (info.ok()) counts.bytes += rounded_size(info->size);
}

// Step 1 of maintenance: stray files of the root, and other versions' directories an hour old.
void sweep_root(FileSystem& fs, const CacheLocation& location, RemovalCounts& removed) {
  FileTime now = fs.now();
  Result<Listing> listing = fs.list_directory(location.root);
  if (!listing.ok()) return;
  for (const DirEntry& entry : listing->entries) {
    std::string path = join_path(location.root, entry.name);
    // This version's directory is recognised by comparing strings, so `version_dir` must be
    // spelled exactly as join_path builds it from the root.
    if (path == location.version_dir) continue;
    switch (entry.type) {
      case FileType::kFile:
      case FileType::kSymlink:
        if (is_entry_name(entry.name)) remove_counted(fs, path, removed);
        break;
      case FileType::kDirectory: {
        if (!is_version_dir_name(entry.name)) break;
        Result<FileInfo> info = fs.stat(path);
        // A time ahead of now, as after a clock change, keeps the directory. An age of exactly
        // 3,600 seconds is enough to remove it.
        if (info.ok() && info->modified <= now && now - info->modified >= kForeignVersionAge) {
          remove_cache_tree(fs, path, removed);
        }
        break;
      }
      case FileType::kOther:
        break;
    }
  }
}

Result<void> write_out(const OutputSink& out, std::string_view text) {
  Result<void> written = out(text);
  // The added context becomes the message, while the cause stays readable, so a caller can still
  // recognise a closed pipe.
  if (!written.ok()) return std::move(written).error().context("writing stdout");
  return {};
}

void print_error(const ErrorSink& err, std::string_view text) { err(fmt::format("error: {}\n", text)); }

}  // namespace

namespace {

bool is_lower_hex_name(std::string_view name, size_t length) {
  return name.size() == length && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

// The cache only ever touches names it makes itself: a cache root that is pointed at a directory
// holding other files (a home directory, a project) loses nothing but velin's own entries.
bool is_entry_name(std::string_view name) { return is_lower_hex_name(name, 64) || is_temp_file_name(name); }

bool is_version_dir_name(std::string_view name) { return is_lower_hex_name(name, 16); }

// Wider than `is_entry_name` by own-output alone. Eviction uses the narrow test, so that file
// outlives it; a clean uses this one.
bool is_cache_file_name(std::string_view name) { return is_entry_name(name) || name == kOwnOutputName; }

// Adding 4,095 before the whole division rounds up: 4,097 becomes 8,192 / 4,096 = 2 blocks, while
// 0 stays 0.
uint64_t rounded_size(uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

void remove_cache_tree(FileSystem& fs, const std::string& dir, RemovalCounts& counts) {
  Result<Listing> listing = fs.list_directory(dir);
  if (listing.ok()) {
    for (const DirEntry& entry : listing->entries) {
      // There is no recursion: a subdirectory or an unknown file is passed over, and the directory
      // that holds it then stays too.
      if (entry.type == FileType::kDirectory || !is_cache_file_name(entry.name)) continue;
      remove_counted(fs, join_path(dir, entry.name), counts);
    }
  }
  (void)fs.remove_directory(dir);
}

RemovalCounts enforce_cache_caps(FileSystem& fs, const CacheLocation& location, uint64_t max_entries,
                                 uint64_t max_bytes, const ErrorSink& err) {
  RemovalCounts removed;
  // The sweep runs whether or not a cap is exceeded, and its removals are part of the returned
  // counts even when nothing is evicted.
  sweep_root(fs, location, removed);

  std::vector<EntryFile> entries = collect_entries(fs, location.version_dir);
  if (entries.empty()) return removed;
  uint64_t total_bytes = 0;
  for (const EntryFile& entry : entries) total_bytes += entry.size;
  uint64_t total_entries = entries.size();
  if (total_bytes <= max_bytes && total_entries <= max_entries) return removed;

  // Oldest first; the stable sort lets entries with equal times go in listing order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const EntryFile& a, const EntryFile& b) { return a.modified < b.modified; });
  // Dividing first cannot overflow but drops the remainder: 51,203 / 5 * 4 = 40,960. Stopping
  // below the cap leaves room for new entries before eviction starts again.
  uint64_t target_bytes = max_bytes / 5 * 4;
  // Caps of 0 to 4 divide to 0, so the floor of 1 keeps the count target from asking for the last
  // entry.
  uint64_t target_entries = std::max<uint64_t>(1, max_entries / 5 * 4);
  for (const EntryFile& entry : entries) {
    // Both totals must be within target; small files can meet the byte target well before the
    // count target.
    if (total_bytes <= target_bytes && total_entries <= target_entries) break;
    if (Result<void> gone = fs.remove_file(entry.path); !gone.ok()) {
      err(fmt::format("warning: cache eviction: failed to remove file `{}`: {}\n", entry.path,
                      gone.error().message()));
      // The totals stay unchanged because the file is still there, so the loop goes on to newer
      // entries to make up for it.
      continue;
    }
    total_bytes -= std::min(total_bytes, entry.size);
    total_entries -= 1;
    removed.bytes += entry.size;
    removed.entries += 1;
  }
  return removed;
}

std::string format_age(FileTime time, FileTime now) {
  // Tested first, as a negative difference would otherwise fall under 60 and print as seconds.
  if (time > now) return "in the future";
  // Fractions are cut off here and in the divisions below: 1.5 s gives "1s ago" and 3,599 s gives
  // "59m ago".
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now - time).count();
  if (seconds < 60) return fmt::format("{}s ago", seconds);
  if (seconds < 3600) return fmt::format("{}m ago", seconds / 60);
  if (seconds < 86400) return fmt::format("{}h ago", seconds / 3600);
  return fmt::format("{}d ago", seconds / 86400);
}

Result<void> print_removal_report(const OutputSink& out, RemovalCounts counts) {
  return write_out(out, fmt::format("removed {} entries ({} bytes)\n", counts.entries, counts.bytes));
}

Result<CommandStatus> cache_info(FileSystem& fs, const EnvLookup& env, const OutputSink& out,
                                 const ErrorSink& err) {
  Result<CacheLocation> location = cache_root(fs, env);
  if (!location.ok()) {
    print_error(err, location.error().message());
    return CommandStatus::kFailed;
  }
  std::vector<EntryFile> entries = collect_entries(fs, location->root);
  if (Result<Listing> listing = fs.list_directory(location->root); listing.ok()) {
    for (const DirEntry& entry : listing->entries) {
      // Only the directories `cache_clean` clears: what is counted here is what a clean removes.
      if (entry.type != FileType::kDirectory || !is_version_dir_name(entry.name)) continue;
      std::vector<EntryFile> inner = collect_entries(fs, join_path(location->root, entry.name));
      entries.insert(entries.end(), inner.begin(), inner.end());
    }
  }
  uint64_t bytes = 0;
  for (const EntryFile& entry : entries) bytes += entry.size;
  VELIN_TRY(write_out(
      out, fmt::format("path: {}\nentries: {}\nbytes: {}\n", location->root, entries.size(), bytes)));
  // For an empty range minmax_element returns end iterators, which must not be dereferenced, so an
  // empty cache prints no ages.
  if (!entries.empty()) {
    auto [oldest, newest] =
        std::minmax_element(entries.begin(), entries.end(),
                            [](const EntryFile& a, const EntryFile& b) { return a.modified < b.modified; });
    FileTime now = fs.now();
    VELIN_TRY(write_out(out, fmt::format("oldest: {}\nnewest: {}\n", format_age(oldest->modified, now),
                                         format_age(newest->modified, now))));
  }
  return CommandStatus::kDone;
}

Result<CommandStatus> cache_clean(FileSystem& fs, const EnvLookup& env, const OutputSink& out,
                                  const ErrorSink& err) {
  Result<CacheLocation> location = cache_root(fs, env);
  if (!location.ok()) {
    print_error(err, location.error().message());
    return CommandStatus::kFailed;
  }
  Result<Listing> listing = fs.list_directory(location->root);
  if (!listing.ok()) {
    print_error(err,
                fmt::format("failed to read directory `{}`: {}", location->root, listing.error().message()));
    return CommandStatus::kFailed;
  }
  RemovalCounts removed;
  for (const DirEntry& entry : listing->entries) {
    std::string path = join_path(location->root, entry.name);
    if (entry.type == FileType::kDirectory) {
      if (is_version_dir_name(entry.name)) remove_cache_tree(fs, path, removed);
    } else if (is_cache_file_name(entry.name)) {
      remove_counted(fs, path, removed);
    }
  }
  // The entries read before the listing broke off have been handled above, but the command fails
  // without a report because others may remain.
  if (listing->stopped) {
    print_error(err, listing->stopped->message());
    return CommandStatus::kFailed;
  }
  // The loop does not spare this directory, as its name has the same form as the other versions'.
  if (Result<void> created = fs.create_directories(location->version_dir); !created.ok()) {
    print_error(err, fmt::format("failed to create directory `{}`: {}", location->version_dir,
                                 created.error().message()));
    return CommandStatus::kFailed;
  }
  VELIN_TRY(print_removal_report(out, removed));
  return CommandStatus::kDone;
}

Result<CommandStatus> cache_compact(FileSystem& fs, const EnvLookup& env, const config::CacheConfig& settings,
                                    const OutputSink& out, const ErrorSink& err) {
  Result<CacheLocation> location = cache_root(fs, env);
  if (!location.ok()) {
    print_error(err, location.error().message());
    return CommandStatus::kFailed;
  }
  // Widened before the multiplication, so 4,096 MiB gives 4,294,967,296 instead of overflowing 32
  // bits.
  uint64_t max_bytes = uint64_t{settings.max_size_mib} * 1'048'576;
  RemovalCounts removed = enforce_cache_caps(fs, *location, settings.max_entries, max_bytes, err);
  VELIN_TRY(print_removal_report(out, removed));
  return CommandStatus::kDone;
}

}  // namespace velin::cache
