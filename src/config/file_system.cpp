#include "config/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fmt/format.h>

namespace velin::config {
namespace {

IoFailure failure(std::string text, int err) {
  std::error_code code(err, std::generic_category());
  return IoFailure{std::move(text), code, code.message()};
}

class PosixFileSystem final : public FileSystem {
 public:
  Expected<std::optional<std::string>, IoFailure> read_file(const std::string& path) const override {
    int fd;
    // O_NONBLOCK: opening a FIFO must not wait for a writer (regular files ignore the flag).
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
      return Unexpected{failure(fmt::format("failed to open file `{}`", path), errno)};
    }
    std::string content;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return Unexpected{failure(fmt::format("failed to read from file `{}`", path), err)};
    }
    // A directory opens fine on Linux; its first read fails with EISDIR, reported below. A FIFO,
    // socket or device (say a link to /dev/zero) could block or never end: refused outright.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Unexpected{IoFailure{fmt::format("failed to read from file `{}`", path), {},
                                  "not a regular file"}};
    }
    if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return Unexpected{failure(fmt::format("failed to read from file `{}`", path), err)};
      }
      if (n == 0) break;
      content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(content));
  }

  Result<std::string> current_dir() const override {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return Error::io(ec, "reading current working directory");
    return cwd.string();
  }
};

}  // namespace

const FileSystem& real_file_system() {
  static const PosixFileSystem fs;
  return fs;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<std::string> parent_dir(std::string_view dir) {
  std::filesystem::path p(dir);
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // trailing "/"
  std::filesystem::path parent = p.parent_path();
  if (parent.empty() || parent == p) return std::nullopt;
  return parent.string();
}

}  // namespace velin::config

namespace velin::config {


}  // namespace velin::config
