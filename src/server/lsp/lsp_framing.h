// The protocol's base framing: header lines, each ended by "\r\n", then an empty line, then
// exactly Content-Length bytes of body.
//
//   Content-Length: 52\r\n
//   Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n
//   \r\n
//   {"jsonrpc":"2.0","id":1,"method":"shutdown"}...
//
// Header names compare without regard to letter case; `Content-Type` and unknown headers are
// ignored. The reader trusts nothing it reads: every bound below is checked before anything of
// the size the input names is allocated, and a body buffer grows only as its bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace velin::server::lsp {

/// The longest header line accepted, its "\r\n" included.
inline constexpr size_t kMaxHeaderLine = 8 * 1024;
/// The most header lines one message may have, the empty line not counted.
inline constexpr size_t kMaxHeaderLines = 32;
/// The longest body accepted (512 MiB).
inline constexpr uint64_t kMaxContentLength = uint64_t{512} * 1024 * 1024;

/// Where framed bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `size` bytes into `buffer`: the count read, 0 at the end of input, or an error.
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
};

/// Reads framed message bodies from a `ByteSource`, one at a time.
class FrameReader {
 public:
  explicit FrameReader(ByteSource& source) : source_(source) {}

  /// The next body; none at an end of input between messages; an error naming the problem for
  /// a malformed header, a length past the limit, a read error or an end of input inside a
  /// message. After an error the reader must not be used again.
  Result<std::optional<std::string>> next();
  /// As `next`, the body read into a buffer the reader keeps from message to message, so that
  /// a large body does not fault in fresh memory each time; the view holds until the next call.
  Result<std::optional<std::string_view>> next_view();

 private:
  // Fills the buffer when it is used up: false at the end of input.
  Result<bool> fill();
  Result<std::optional<std::string>> read_header_line(bool first);
  // Makes room for `needed` bytes of body, keeping the first `have`.
  void reserve_body(size_t have, size_t needed);

  static constexpr size_t kBufferSize = 64 * 1024;
  ByteSource& source_;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  size_t end_ = 0;
  // The body buffer, kept between messages up to `kKeptBodyBytes` of capacity.
  static constexpr size_t kKeptBodyBytes = 64 * 1024 * 1024;
  std::unique_ptr<char[]> body_;
  size_t body_capacity_ = 0;
};

/// `body` with its header, ready to write.
std::string frame(std::string_view body);

/// The Content-Length value of a header, checked: decimal digits only, no sign, at most
/// `kMaxContentLength`.
Result<uint64_t> parse_content_length(std::string_view value);

}  // namespace velin::server::lsp
