#include "support/file_system.h"
#include "support/file_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace velin {
namespace {

Error errno_error() { return Error::io(std::error_code(errno, std::generic_category())); }

FileType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kFile;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  return FileType::kOther;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Result<void> close_fd(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return errno_error();
  return {};
}

Result<FileRead> posix_read_into(const std::string& path, std::string& buffer) {
  int fd;
  // O_NONBLOCK: opening a FIFO must not wait for a writer (regular files ignore the flag).
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::from_errno(fmt::format("failed to open file `{}`", path));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    Error error = Error::from_errno(fmt::format("failed to read from file `{}`", path));
    ::close(fd);
    return error;
  }
  // A directory opens fine on Linux; its first read fails with EISDIR, reported below. A FIFO,
  // socket or device (say a link to /dev/zero) could block or never end: refused outright.
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    ::close(fd);
    return Error::message("not a regular file").context(fmt::format("failed to read from file `{}`", path));
  }
  // Room for one byte more than the metadata's size: a read that comes back short of the room
  // it was given, once the metadata's size is in, is at the end of a regular file, so a whole
  // file is mostly one read. A file whose metadata gives no size (those of /proc) is read until
  // a read returns nothing.
  size_t expected = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
  if (buffer.size() < expected + 1) buffer.resize(std::max(expected + 1, size_t{4096}));
  size_t filled = 0;
  while (true) {
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
    size_t room = buffer.size() - filled;
    ssize_t got = ::read(fd, buffer.data() + filled, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      Error error = Error::from_errno(fmt::format("failed to read from file `{}`", path));
      ::close(fd);
      return error;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
    if (expected > 0 && static_cast<size_t>(got) < room && filled >= expected) break;
  }
  ::close(fd);
  auto since_epoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return FileRead{
      .bytes = std::string_view(buffer.data(), filled),
      .info = FileInfo{.type = type_of_mode(info.st_mode),
                       .size = filled,
                       .modified = FileTime(std::chrono::duration_cast<FileTime::duration>(since_epoch))}};
}

class PosixFileSystem final : public FileSystem {
 public:
  FileTime now() const override { return std::chrono::system_clock::now(); }

  Result<std::string> current_dir() const override {
    std::error_code code;
    std::filesystem::path cwd = std::filesystem::current_path(code);
    if (code) return Error::io(code, "reading current working directory");
    return cwd.string();
  }

  Result<void> create_directories(const std::string& path) override {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code) return Error::io(code);
    return {};
  }

  Result<Listing> list_directory(const std::string& path) const override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return errno_error();
    Listing listing;
    while (true) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) listing.stopped = errno_error();
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      FileType type = FileType::kOther;
      switch (entry->d_type) {
        case DT_REG:
          type = FileType::kFile;
          break;
        case DT_DIR:
          type = FileType::kDirectory;
          break;
        case DT_LNK:
          type = FileType::kSymlink;
          break;
        case DT_UNKNOWN: {
          struct stat info;
          if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            listing.stopped = errno_error();
            ::closedir(dir);
            return listing;
          }
          type = type_of_mode(info.st_mode);
          break;
        }
        default:
          break;
      }
      listing.entries.push_back(DirEntry{std::string(name), type});
    }
    ::closedir(dir);
    return listing;
  }

  Result<FileInfo> stat(const std::string& path) const override {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return errno_error();
    auto since_epoch =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return FileInfo{.type = type_of_mode(info.st_mode),
                    .size = static_cast<uint64_t>(info.st_size),
                    .modified = FileTime(std::chrono::duration_cast<FileTime::duration>(since_epoch))};
  }

  Result<FileRead> read_into(const std::string& path, std::string& buffer) const override {
    return posix_read_into(path, buffer);
  }

  Result<std::string> read_file(const std::string& path) const override {
    std::string bytes;
    Result<FileRead> read = posix_read_into(path, bytes);
    if (!read.ok()) return std::move(read).error();
    bytes.resize(read->bytes.size());
    return bytes;
  }

  Result<void> create_new_file(const std::string& path, std::string_view bytes) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno_error();
    Result<void> written = write_all(fd, bytes);
    Result<void> closed = close_fd(fd);
    if (!written.ok()) return written;
    return closed;
  }

  Result<void> rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
    return {};
  }

  Result<void> remove_file(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return errno_error();
    return {};
  }

  Result<void> remove_directory(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return errno_error();
    return {};
  }

  Result<void> set_modified(const std::string& path, FileTime time) override {
    auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(since_epoch / 1000000000);
    times[1].tv_nsec = static_cast<long>(since_epoch % 1000000000);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return errno_error();
    return {};
  }

  Result<void> append_file(const std::string& path, std::string_view bytes, bool truncate) override {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return errno_error();
    Result<void> written = write_all(fd, bytes);
    Result<void> closed = close_fd(fd);
    if (!written.ok()) return written;
    return closed;
  }
};

}  // namespace

FileSystem& posix_file_system() {
  static PosixFileSystem fs;
  return fs;
}

Result<FileRead> FileSystem::read_into(const std::string& path, std::string& buffer) const {
  Result<std::string> bytes = read_file(path);
  if (!bytes.ok()) return std::move(bytes).error();
  Result<FileInfo> info = stat(path);
  if (!info.ok()) return std::move(info).error().context(fmt::format("failed to read from file `{}`", path));
  if (buffer.size() < bytes->size()) buffer.resize(bytes->size());
  std::copy(bytes->begin(), bytes->end(), buffer.begin());
  info->size = bytes->size();
  return FileRead{.bytes = std::string_view(buffer.data(), bytes->size()), .info = *info};
}

Result<FileRead> read_file_into(const FileSystem& fs, const std::string& path, std::string& buffer) {
  return fs.read_into(path, buffer);
}

bool is_missing_file(const Error& error) {
  return error.kind() == ErrorKind::kIo && (error.io_code() == std::errc::no_such_file_or_directory ||
                                             error.io_code() == std::errc::not_a_directory);
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::optional<std::string> parent_dir(std::string_view dir) {
  std::filesystem::path p(dir);
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // trailing "/"
  std::filesystem::path parent = p.parent_path();
  if (parent.empty() || parent == p) return std::nullopt;
  return parent.string();
}

std::optional<std::string> join_lexically_normal(std::string_view dir, std::string_view relative) {
  if (dir.empty() || dir.front() != '/' || relative.empty() || relative.front() == '/' ||
      relative.back() == '/') {
    return std::nullopt;
  }
  std::string joined(dir);
  for (size_t start = 0; start <= relative.size();) {
    size_t slash = std::min(relative.find('/', start), relative.size());
    std::string_view part = relative.substr(start, slash - start);
    bool last = slash == relative.size();
    start = slash + 1;
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") {
      if (last) return std::nullopt;  // "x/." keeps a trailing "/" under lexically_normal
      continue;
    }
    if (joined.back() != '/') joined.push_back('/');
    joined.append(part);
  }
  return joined;
}

}  // namespace velin
