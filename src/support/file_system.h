// The file-system operations the result cache needs, behind one seam: the real POSIX
// implementation, and an in-memory one (cache/memory_file_system.h) with a settable clock and
// injectable failures, so that storing, refreshing and eviction are testable without a disk.
//
// Paths are plain strings joined with "/"; relative paths count from the current directory.
// Failures are I/O errors whose only message is the system's description, so that callers can
// put it into their own one-line texts ("failed to remove file `{}`: {}").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velin::cache {

using FileTime = std::chrono::system_clock::time_point;

/// The kind of a directory entry, without following symbolic links.
enum class FileType : uint8_t { kFile, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileType type = FileType::kFile;
  uint64_t size = 0;
  FileTime modified;
};

struct DirEntry {
  std::string name;
  FileType type = FileType::kFile;
};

/// The entries read from a directory; `stopped` holds the error that ended the listing early.
struct Listing {
  std::vector<DirEntry> entries;
  std::optional<Error> stopped;
};

class CacheFileSystem {
 public:
  virtual ~CacheFileSystem() = default;

  virtual FileTime now() const = 0;
  /// Creates `path` and every missing parent; an existing directory is success.
  virtual Result<void> create_directories(const std::string& path) = 0;
  /// Fails when the listing cannot be started.
  virtual Result<Listing> list_directory(const std::string& path) const = 0;
  /// The entry itself, not the target of a link.
  virtual Result<FileInfo> stat(const std::string& path) const = 0;
  virtual Result<std::string> read_file(const std::string& path) const = 0;
  /// Creates `path` exclusively and writes `bytes` into it. An existing name fails with
  /// `std::errc::file_exists`; a failed write leaves the file behind for the caller to remove.
  virtual Result<void> create_new_file(const std::string& path, std::string_view bytes) = 0;
  /// Renames `from` to `to`, replacing a file at `to`.
  virtual Result<void> rename(const std::string& from, const std::string& to) = 0;
  /// Removes a file or a link.
  virtual Result<void> remove_file(const std::string& path) = 0;
  /// Removes an empty directory.
  virtual Result<void> remove_directory(const std::string& path) = 0;
  virtual Result<void> set_modified(const std::string& path, FileTime time) = 0;
  /// Appends `bytes` to `path` (created when missing), or with `truncate` replaces its content.
  virtual Result<void> append_file(const std::string& path, std::string_view bytes, bool truncate) = 0;
};

/// The process's file system and clock.
CacheFileSystem& posix_file_system();

/// `dir` joined with `name` by one "/".
std::string join_path(std::string_view dir, std::string_view name);

/// Reads an environment variable (injectable for tests).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace velin::cache
