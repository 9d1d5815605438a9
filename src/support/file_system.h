// The process's file system and clock behind one narrow seam: the real POSIX implementation
// (`posix_file_system`), and an in-memory one (support/memory_file_system.h) with a settable
// clock and injectable failures, so that configuration discovery, the result cache's storing,
// refreshing and eviction are testable without a disk.
//
// Paths are plain strings joined with "/"; relative paths count from the current directory.
// `read_file` fails with the stage and path in its message ("failed to open file `p`" or
// "failed to read from file `p`") and the system's description as its cause; every other
// operation fails with an I/O error whose only message is the system's description, so that
// callers can put it into their own one-line texts ("failed to remove file `{}`: {}").
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velin {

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

/// A whole file read into a caller's buffer: the bytes (a view of the buffer's start, valid until
/// the buffer is next used) and the file's metadata as opened, links followed.
struct FileRead {
  std::string_view bytes;
  FileInfo info;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual FileTime now() const = 0;
  /// The absolute current working directory; fails under "reading current working directory".
  virtual Result<std::string> current_dir() const = 0;
  /// Creates `path` and every missing parent; an existing directory is success.
  virtual Result<void> create_directories(const std::string& path) = 0;
  /// Fails when the listing cannot be started.
  virtual Result<Listing> list_directory(const std::string& path) const = 0;
  /// The entry itself, not the target of a link.
  virtual Result<FileInfo> stat(const std::string& path) const = 0;
  /// The whole content of the file at `path`, following links. Opening without waiting: a FIFO,
  /// socket or device is refused ("not a regular file") rather than read, since it could block or
  /// never end; a directory fails on reading (EISDIR). Errors: "failed to open file `{path}`" or
  /// "failed to read from file `{path}`", caused by the system's description (`io_code` set).
  virtual Result<std::string> read_file(const std::string& path) const = 0;
  /// `read_file(path)` into `buffer` (grown, never cleared or shrunk), with the metadata of the
  /// file read; see `read_file_into`. By default `read_file`, then `stat` of the path.
  virtual Result<FileRead> read_into(const std::string& path, std::string& buffer) const;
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
FileSystem& posix_file_system();

/// True when `error` (a `read_file` failure) says the file is not there: no such entry, or a
/// component of the path is not a directory.
bool is_missing_file(const Error& error);

/// `dir` joined with the relative path `name` by one "/" (an empty `dir` gives `name`).
std::string join_path(std::string_view dir, std::string_view name);
/// The parent directory of `dir`, or none at the root ("/") or for a path without parent.
std::optional<std::string> parent_dir(std::string_view dir);
/// `(dir / relative).lexically_normal()` for an absolute, lexically normal `dir` and a relative
/// path naming a file, built as text without the component lists of `std::filesystem::path`;
/// nothing when `relative` holds a ".." component or ends in "/" or "." (the caller then takes
/// `lexically_normal`, which resolves those).
std::optional<std::string> join_lexically_normal(std::string_view dir, std::string_view relative);

}  // namespace velin
