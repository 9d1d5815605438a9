// The file side of `check` and `format`: which paths are sources, reading a source file, the
// UTF-8 check of its bytes, and the atomic write-back of a rewritten file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "source/source_kind.h"
#include "support/expected.h"
#include "support/result.h"

namespace velin::driver {

/// The kind of `path` by the extension of its last component (the part after its last "."),
/// compared exactly, case included: "py" and "pyw" are Python, "pyi" a stub, "ipynb" a
/// notebook. A name that starts with its only "." (".py"), "..", and every other extension
/// have no kind.
std::optional<source::SourceKind> source_kind_of_path(const std::filesystem::path& path);

/// Source texts are addressed with 32-bit offsets: a file must be shorter than this.
inline constexpr uint64_t kMaxSourceBytes = uint64_t{1} << 32;

/// What a source file was when it was read: enough to tell, just before the file is replaced,
/// whether anything wrote to it since.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // the modification time, in nanoseconds since the epoch
  /// The BLAKE3 hash of the bytes read, taken when the modification time was too recent for a
  /// later write to be sure to change it (a file system keeps times in ticks, of up to two
  /// seconds): the bytes are then compared as well.
  std::optional<std::array<uint8_t, 32>> content_hash;
};

/// The whole file at `path`, read into a buffer sized from its metadata. The error is the
/// message text: "failed to open file `{}`: {}" (also for a path that is not a regular file,
/// which is never read, so that a FIFO cannot hang the run) or "failed to read from file `{}`:
/// {}" (also for a file of 4 GiB or more, which is refused before it is read).
Expected<std::string, std::string> read_source_file(const std::filesystem::path& path);
/// The same, read into `buffer`, which only ever grows (a worker reuses one for every file it
/// reads): the bytes are the returned view, valid until the buffer's next use. `known_size` is
/// the size of the regular file at `path` when the caller has just asked for it: the read sizes
/// the buffer from it instead of asking the metadata again (a file that changed since still
/// reads whole). `stamp`, when given, receives the file's stamp, taken before its bytes are read.
Expected<std::string_view, std::string> read_source_file(const std::filesystem::path& path,
                                                         std::string& buffer,
                                                         std::optional<uint64_t> known_size = std::nullopt,
                                                         FileStamp* stamp = nullptr);

/// Nothing when `bytes` are well-formed UTF-8, else the description of the first invalid
/// sequence: "invalid sequence \xFF at byte offset 12" (the bytes in hexadecimal).
std::optional<std::string> utf8_failure(std::string_view bytes);

/// `bytes` as UTF-8 text: every invalid sequence (a lead byte with the continuation bytes after
/// it, at most four in all) becomes U+FFFD. Well-formed text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

/// Replaces the file at `path` by `bytes` in one step: through a symbolic link the file it
/// leads to is replaced and the link stays. The bytes go to a fresh temporary file in the
/// target's directory that takes the target's permission bits and owner, is synced and then
/// renamed over the target. With `read_as`, the stamp of the file when its text was read, the
/// target is first checked to be that same file, unchanged: otherwise nothing is written and
/// the error reads "file `{}` changed while velin was formatting it; nothing was written". On
/// any failure the target is left as it was and the temporary file is removed. The error text
/// is the message to print after "error: ".
Result<void> write_back(const std::filesystem::path& path, std::string_view bytes,
                        const FileStamp* read_as = nullptr);

/// Test builds only: a function `write_back` calls with the target's path just before it checks
/// that the file is unchanged, so that a test can change the file at that moment. Nothing
/// clears it but a call with an empty function.
void set_write_back_hook(std::function<void(const std::string& target)> hook);

}  // namespace velin::driver
