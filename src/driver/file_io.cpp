#include "driver/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cache/temp_name.h"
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

std::string too_large(const std::filesystem::path& path, uint64_t size) {
  return fmt::format("failed to read from file `{}`: file is too large ({} bytes; velin reads files under 4 GiB)",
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
    std::string path = dir == "/" ? "/" + cache::temp_file_name(attempt) : dir + "/" + cache::temp_file_name(attempt);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, std::move(path)};
    if (errno == EEXIST) continue;
    return Unexpected(fmt::format("{} at path \"{}\"", system_error_text(errno), dir));
  }
  return Unexpected(std::string("too many temporary files exist"));
}

}  // namespace

std::optional<source::SourceKind> source_kind_of_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  size_t slash = text.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (extension == "py" || extension == "pyw") return source::SourceKind::kPython;
  if (extension == "pyi") return source::SourceKind::kStub;
  if (extension == "ipynb") return source::SourceKind::kNotebook;
  return std::nullopt;
}

Expected<std::string_view, std::string> read_source_file(const std::filesystem::path& path, std::string& buffer,
                                                         std::optional<uint64_t> known_size) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Unexpected(fmt::format("failed to open file `{}`: {}", path.native(), system_error_text(errno)));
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
  // Room for one byte more than the metadata's size, so that one read ends at the end; the
  // buffer only grows, so a reused one is neither cleared nor faulted in again.
  struct stat info {};
  if (known_size) {
    expected = *known_size;
    regular = expected > 0;
  } else if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    expected = static_cast<uint64_t>(info.st_size);
    regular = expected > 0;
  }
  if (expected >= kMaxSourceBytes) return Unexpected(too_large(path, expected));
  for (uint64_t room = expected + 1;; room = std::min(room * 2, kMaxSourceBytes)) {
    if (buffer.size() < room) buffer.resize(room);
    if (std::optional<std::string> failure = fill()) return Unexpected(std::move(*failure));
    if (filled < buffer.size()) return std::string_view(buffer.data(), filled);
    if (filled >= kMaxSourceBytes) return Unexpected(too_large(path, filled));
  }
}

Expected<std::string, std::string> read_source_file(const std::filesystem::path& path) {
  std::string buffer;
  auto read = read_source_file(path, buffer);
  if (!read.ok()) return Unexpected(std::move(read).error());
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
    while (end < bytes.size() && end - at < 4 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
    std::string shown;
    for (size_t i = at; i < end; ++i) fmt::format_to(std::back_inserter(shown), "\\x{:02X}", static_cast<unsigned char>(bytes[i]));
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
    while (end < bytes.size() && end - at < 4 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
    text += "\xEF\xBF\xBD";
    at = end;
  }
  return text;
}

Result<void> write_back(const std::filesystem::path& path, std::string_view bytes) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    return Error::message(fmt::format("failed to canonicalize path `{}`: {}", path.native(), system_error_text(errno)));
  }
  const std::string target = resolved.get();

  struct stat info {};
  {
    Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (probe.get() < 0) {
      return Error::message(fmt::format("failed to open file `{}`: {}", target, system_error_text(errno)));
    }
    if (::fstat(probe.get(), &info) != 0) {
      return Error::message(fmt::format("failed to query metadata of file `{}`: {}", target, system_error_text(errno)));
    }
  }

  size_t slash = target.rfind('/');
  std::string dir = slash == 0 ? "/" : target.substr(0, slash);  // realpath gives an absolute path
  auto created = create_temp_file(dir);
  if (!created.ok()) return Error::message(std::move(created).error());
  auto [raw_fd, temp_path] = std::move(created).value();
  Fd temp(raw_fd);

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
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    return fail(fmt::format("failed to persist temporary file `{}` to `{}`: {}", temp_path, target,
                            system_error_text(errno)));
  }
  return ok();
}

}  // namespace velin::driver
