#include "driver/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "cache/temp_name.h"
#include "support/blake3.h"
#include "support/utf8.h"

namespace velin::driver {
namespace {

std::string system_error_text(int code) { return std::strerror(code); }

// Closes a descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; the error of close(2), or 0.
  int close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// A write within this long of a file's modification time may leave that time as it was: file
// systems keep times in ticks (two seconds on FAT, one on some network file systems).
constexpr int64_t kTimeTickNs = 2'000'000'000;

int64_t modified_ns(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

int64_t now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::array<uint8_t, 32> content_hash(std::string_view bytes) { return Blake3().update(bytes).finalize(); }

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{.device = static_cast<uint64_t>(info.st_dev),
                   .inode = static_cast<uint64_t>(info.st_ino),
                   .size = static_cast<uint64_t>(info.st_size),
                   .modified_ns = modified_ns(info)};
}

// What a file of another type than a regular file is, for messages.
std::string_view file_type_name(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string not_regular(const std::filesystem::path& path, mode_t mode) {
  return fmt::format("failed to open file `{}`: it is {}, not a regular file", path.native(),
                     file_type_name(mode));
}

// The test hook of `write_back`.
std::function<void(const std::string&)>& write_back_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

std::string too_large(const std::filesystem::path& path, uint64_t size) {
  return fmt::format(
      "failed to read from file `{}`: file is too large ({} bytes; velin reads files under 4 GiB)",
      path.native(), size);
}

// Writes all of `bytes`, retrying interrupted writes; 0 or the error.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

// Creates a new temporary file in `dir` exclusively; the descriptor and its path.
Expected<std::pair<int, std::string>, std::string> create_temp_file(const std::string& dir) {
  for (int attempt = 0; attempt < cache::kTempNameAttempts; ++attempt) {
    std::string path =
        dir == "/" ? "/" + cache::temp_file_name(attempt) : dir + "/" + cache::temp_file_name(attempt);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, std::move(path)};
    if (errno == EEXIST) continue;
    return Unexpected{fmt::format("{} at path \"{}\"", system_error_text(errno), dir)};
  }
  return Unexpected{std::string("too many temporary files exist")};
}

}  // namespace

std::optional<source::SourceKind> source_kind_of_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  size_t slash = text.rfind('/');
  std::string_view name =
      slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (extension == "py" || extension == "pyw") return source::SourceKind::kPython;
  if (extension == "pyi") return source::SourceKind::kStub;
  if (extension == "ipynb") return source::SourceKind::kNotebook;
  return std::nullopt;
}

Expected<std::string_view, std::string> read_source_file(const std::filesystem::path& path,
                                                         std::string& buffer,
                                                         std::optional<uint64_t> known_size,
                                                         FileStamp* stamp) {
  // Opened without waiting, so that a FIFO with no writer cannot hold the run; only a regular
  // file is read (the flag changes nothing for one).
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0)
    return Unexpected{fmt::format("failed to open file `{}`: {}", path.native(), system_error_text(errno))};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return Unexpected{
        fmt::format("failed to read from file `{}`: {}", path.native(), system_error_text(errno))};
  }
  if (!S_ISREG(info.st_mode)) return Unexpected{not_regular(path, info.st_mode)};
  int64_t read_at = stamp != nullptr ? now_ns() : 0;
  size_t filled = 0;
  uint64_t expected = 0;
  bool regular = false;
  // Reads into the buffer from `filled` until the end or until the buffer is full. A regular
  // file whose read comes back short of the room it was given, once the metadata's size is in,
  // is at its end: the read that would return nothing is saved. (A file whose metadata gives no
  // size, as those of /proc do, is read until a read returns nothing.)
  auto fill = [&]() -> std::optional<std::string> {
    while (filled < buffer.size()) {
      size_t room = buffer.size() - filled;
      ssize_t got = ::read(fd.get(), buffer.data() + filled, room);
      if (got < 0) {
        if (errno == EINTR) continue;
        return fmt::format("failed to read from file `{}`: {}", path.native(), system_error_text(errno));
      }
      if (got == 0) return std::nullopt;
      filled += static_cast<size_t>(got);
      if (regular && static_cast<size_t>(got) < room && filled >= expected) return std::nullopt;
    }
    return std::nullopt;
  };
  // Room for one byte more than the size, so that one read ends at the end; the buffer only
  // grows, so a reused one is neither cleared nor faulted in again.
  expected = known_size.value_or(static_cast<uint64_t>(info.st_size));
  regular = expected > 0;
  if (expected >= kMaxSourceBytes) return Unexpected{too_large(path, expected)};
  for (uint64_t room = expected + 1;; room = std::min(room * 2, kMaxSourceBytes)) {
    if (buffer.size() < room) buffer.resize(room);
    if (std::optional<std::string> failure = fill()) return Unexpected{std::move(*failure)};
    if (filled < buffer.size()) break;
    if (filled >= kMaxSourceBytes) return Unexpected{too_large(path, filled)};
  }
  std::string_view bytes(buffer.data(), filled);
  if (stamp != nullptr) {
    *stamp = stamp_of(info);
    // A write in the same tick as the one before it may leave size and time alone.
    if (read_at - stamp->modified_ns < kTimeTickNs) stamp->content_hash = content_hash(bytes);
  }
  return bytes;
}

Expected<std::string, std::string> read_source_file(const std::filesystem::path& path) {
  std::string buffer;
  auto read = read_source_file(path, buffer);
  if (!read.ok()) return Unexpected{std::move(read).error()};
  buffer.resize(read.value().size());
  return buffer;
}

std::optional<std::string> utf8_failure(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::nullopt;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = utf8_sequence_length(bytes, at);
    if (length > 0) {
      at += length;
      continue;
    }
    // The lead byte and the continuation bytes that follow it, at most four in all.
    size_t end = at + 1;
    while (end < bytes.size() && end - at < 4 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
      ++end;
    std::string shown;
    for (size_t i = at; i < end; ++i)
      fmt::format_to(std::back_inserter(shown), "\\x{:02X}", static_cast<unsigned char>(bytes[i]));
    return fmt::format("invalid sequence {} at byte offset {}", shown, at);
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    if (size_t length = utf8_sequence_length(bytes, at)) {
      text.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    // One replacement for the lead byte and the continuation bytes after it, as many as a
    // sequence may hold.
    size_t end = at + 1;
    while (end < bytes.size() && end - at < 4 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
      ++end;
    text += "\xEF\xBF\xBD";
    at = end;
  }
  return text;
}

void set_write_back_hook(std::function<void(const std::string& target)> hook) {
  write_back_hook() = std::move(hook);
}

namespace {

// Whether the file at `target` is no longer the one `read_as` describes, or no longer holds the
// same bytes.
bool changed_since(const std::string& target, const FileStamp& read_as) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  FileStamp now = stamp_of(info);
  if (now.device != read_as.device || now.inode != read_as.inode || now.size != read_as.size ||
      now.modified_ns != read_as.modified_ns) {
    return true;
  }
  if (!read_as.content_hash) return false;
  std::string buffer;
  auto bytes = read_source_file(target, buffer);
  return !bytes.ok() || content_hash(bytes.value()) != *read_as.content_hash;
}

}  // namespace

Result<void> write_back(const std::filesystem::path& path, std::string_view bytes, const FileStamp* read_as) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    return Error::message(
        fmt::format("failed to canonicalize path `{}`: {}", path.native(), system_error_text(errno)));
  }
  const std::string target = resolved.get();

  struct stat info {};
  {
    // Without waiting: a FIFO with no reader fails at once rather than holding the run.
    Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (probe.get() < 0) {
      return Error::message(fmt::format("failed to open file `{}`: {}", target, system_error_text(errno)));
    }
    if (::fstat(probe.get(), &info) != 0) {
      return Error::message(
          fmt::format("failed to query metadata of file `{}`: {}", target, system_error_text(errno)));
    }
    if (!S_ISREG(info.st_mode)) return Error::message(not_regular(target, info.st_mode));
  }

  size_t slash = target.rfind('/');
  std::string dir = slash == 0 ? "/" : target.substr(0, slash);  // realpath gives an absolute path
  auto created = create_temp_file(dir);
  if (!created.ok()) return Error::message(std::move(created).error());
  // Named variables rather than a structured binding, which a lambda cannot capture before C++20
  // compilers caught up (clang 16).
  std::pair<int, std::string> made = std::move(created).value();
  Fd temp(made.first);
  const std::string temp_path = std::move(made.second);

  auto fail = [&](std::string text) -> Result<void> {
    if (temp.get() >= 0) temp.close();
    ::unlink(temp_path.c_str());
    return Error::message(std::move(text));
  };
  if (int code = write_all(temp.get(), bytes)) {
    return fail(fmt::format("failed to write to file `{}`: {}", temp_path, system_error_text(code)));
  }
  // The replacement keeps the replaced file's permission bits and owner; a failure here (an
  // unprivileged user cannot give a file away) leaves the temporary file's own.
  (void)::fchmod(temp.get(), info.st_mode & 07777);
  (void)::fchown(temp.get(), info.st_uid, info.st_gid);
  if (::fsync(temp.get()) != 0) {
    return fail(fmt::format("failed to sync file `{}`: {}", temp_path, system_error_text(errno)));
  }
  if (int code = temp.close()) {
    return fail(fmt::format("failed to close file `{}`: {}", temp_path, system_error_text(code)));
  }
  // The last moment before the file is replaced: an edit saved since it was read would be lost.
  if (read_as != nullptr) {
#ifdef VELIN_TEST_HOOKS
    if (write_back_hook()) write_back_hook()(target);
#endif
    if (changed_since(target, *read_as)) {
      return fail(
          fmt::format("file `{}` changed while velin was formatting it; nothing was written", path.native()));
    }
  }
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    return fail(fmt::format("failed to persist temporary file `{}` to `{}`: {}", temp_path, target,
                            system_error_text(errno)));
  }
  return ok();
}

}  // namespace velin::driver
