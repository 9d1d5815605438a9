// An in-memory `FileSystem` for tests: a flat map of absolute-or-relative paths to nodes, a clock
// that only moves when told, a settable current directory, and per-path failures for the
// operations that can fail. Failures read as the POSIX implementation's do.
#pragma once

#include <map>
#include <set>
#include <string>
#include <system_error>

#include "support/file_system.h"

namespace velin {

class MemoryFileSystem final : public FileSystem {
 public:
  struct Node {
    FileType type = FileType::kFile;
    std::string bytes;
    FileTime modified;
  };

  /// Operations a test can make fail for one path.
  enum class Op : uint8_t {
    kList,
    kStat,
    kRead,
    kCreate,
    kRename,
    kRemove,
    kSetModified,
    kAppend,
    kCreateDirs
  };

  explicit MemoryFileSystem(FileTime now = FileTime(std::chrono::seconds(1'800'000'000))) : now_(now) {}

  void set_now(FileTime now) { now_ = now; }
  /// The current directory `current_dir` answers; without one it fails as an unreadable one would.
  void set_current_dir(std::optional<std::string> dir) { current_dir_ = std::move(dir); }
  void advance(std::chrono::seconds by) { now_ += by; }

  /// Adds (or replaces) a file, creating its parent directories; modified now unless given.
  void put_file(const std::string& path, std::string bytes, std::optional<FileTime> modified = std::nullopt);
  void put_directory(const std::string& path, std::optional<FileTime> modified = std::nullopt);
  void put_symlink(const std::string& path);
  /// Adds a FIFO, socket or device: listed and stat'ed as `kOther`, refused by `read_file`.
  void put_special(const std::string& path);
  /// Makes `op` on `path` fail with `code` (a failed `kRead` fails on opening the file).
  void fail(Op op, const std::string& path, std::errc code = std::errc::permission_denied);

  bool exists(const std::string& path) const { return nodes_.count(path) != 0; }
  const Node* node(const std::string& path) const;
  /// Names directly below `dir`, in name order.
  std::vector<std::string> children(const std::string& dir) const;

  FileTime now() const override { return now_; }
  Result<std::string> current_dir() const override;
  Result<void> create_directories(const std::string& path) override;
  Result<Listing> list_directory(const std::string& path) const override;
  Result<FileInfo> stat(const std::string& path) const override;
  Result<std::string> read_file(const std::string& path) const override;
  Result<void> create_new_file(const std::string& path, std::string_view bytes) override;
  Result<void> rename(const std::string& from, const std::string& to) override;
  Result<void> remove_file(const std::string& path) override;
  Result<void> remove_directory(const std::string& path) override;
  Result<void> set_modified(const std::string& path, FileTime time) override;
  Result<void> append_file(const std::string& path, std::string_view bytes, bool truncate) override;

 private:
  std::optional<Error> failure(Op op, const std::string& path) const;
  void make_parents(const std::string& path);

  FileTime now_;
  std::optional<std::string> current_dir_;
  std::map<std::string, Node> nodes_;
  std::map<std::pair<Op, std::string>, std::errc> failures_;
};

}  // namespace velin
