#include "cli/color_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "support/error_output.h"

namespace velin::cli {
namespace {

// Buffered stdout output is written out once it grows past this size.
constexpr size_t kFlushThreshold = 64 * 1024;

bool non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool decide_color(ColorMode mode, bool is_console, const EnvLookup& env) {
  switch (mode) {
    case ColorMode::kNever:
      return false;
    case ColorMode::kAlways:
      return true;
    case ColorMode::kAuto:
      break;
  }
  if (non_empty(env("NO_COLOR"))) return false;
  if (non_empty(env("CLICOLOR_FORCE"))) return true;
  std::optional<std::string> clicolor = env("CLICOLOR");
  if (clicolor && *clicolor == "0") return false;
  if (!is_console) return false;
  std::optional<std::string> term = env("TERM");
  if (!term || *term != "dumb") return true;
  return clicolor.has_value() || env("CI").has_value();
}

bool stderr_is_console() { return ::isatty(STDERR_FILENO) == 1; }
bool stdout_is_console() { return ::isatty(STDOUT_FILENO) == 1; }

std::recursive_mutex& stdout_lock() {
  static std::recursive_mutex lock;
  return lock;
}

ColorWriter::ColorWriter(Stream stream, bool color) : stream_(stream), color_(color) {}

ColorWriter::~ColorWriter() {
  // Whatever is still buffered goes out; a failure here has nobody left to report to.
  (void)flush();
}

Result<void> ColorWriter::write(std::string_view text) {
  if (stream_ == Stream::kStderr) {
    std::lock_guard guard(stderr_lock());
    return write_all(text);
  }
  if (buffer_.size() + text.size() < kFlushThreshold) {
    buffer_.append(text);
    return ok();
  }
  // A text that fills the buffer goes out at once, after what is buffered, without being
  // copied into the buffer first.
  Result<void> flushed = flush();
  if (!flushed.ok()) return flushed;
  return write_all(text);
}

Result<void> ColorWriter::flush() {
  if (buffer_.empty()) return ok();
  // The buffer keeps its capacity for the next texts.
  Result<void> written = write_all(buffer_);
  buffer_.clear();
  return written;
}

Result<void> ColorWriter::write_through(std::string_view text) {
  if (stream_ == Stream::kStderr) return write(text);
  Result<void> flushed = flush();
  if (!flushed.ok()) return flushed;
  return write_all(text);
}

Result<void> ColorWriter::write_through(std::span<const std::string> pieces) { return write_pieces(pieces); }

Result<void> ColorWriter::write_through(std::span<const TextChunk> pieces) { return write_pieces(pieces); }

template <typename Piece>
Result<void> ColorWriter::write_pieces(std::span<const Piece> pieces) {
  if (stream_ == Stream::kStderr) {
    for (const Piece& piece : pieces) {
      Result<void> written = write(std::string_view(piece.data(), piece.size()));
      if (!written.ok()) return written;
    }
    return ok();
  }
  Result<void> flushed = flush();
  if (!flushed.ok()) return flushed;
  // Up to IOV_MAX pieces a call; a short write leaves the rest of its piece and the pieces
  // after it for the next.
  std::vector<iovec> vectors;
  vectors.reserve(std::min<size_t>(pieces.size(), IOV_MAX));
  size_t next = 0;
  size_t done_in_next = 0;  // bytes of pieces[next] already written
  while (next < pieces.size()) {
    vectors.clear();
    for (size_t i = next; i < pieces.size() && vectors.size() < IOV_MAX; ++i) {
      size_t skip = i == next ? done_in_next : 0;
      vectors.push_back(iovec{const_cast<char*>(pieces[i].data()) + skip, pieces[i].size() - skip});
    }
    ssize_t n = ::writev(STDOUT_FILENO, vectors.data(), static_cast<int>(vectors.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(std::error_code(errno, std::generic_category()));
    }
    auto left = static_cast<size_t>(n);
    while (next < pieces.size() && left >= pieces[next].size() - done_in_next) {
      left -= pieces[next].size() - done_in_next;
      done_in_next = 0;
      ++next;
    }
    done_in_next += left;
  }
  return ok();
}

Result<void> ColorWriter::write_all(std::string_view bytes) {
  int fd = stream_ == Stream::kStdout ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(std::error_code(errno, std::generic_category()));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

}  // namespace velin::cli
