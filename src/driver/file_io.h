// The file side of `check` and `format`: which paths are sources, reading a source file, the
// UTF-8 check of its bytes, and the atomic write-back of a rewritten file.
#pragma once

#include <cstdint>
#include <filesystem>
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

/// The whole file at `path`, read into a buffer sized from its metadata. The error is the
/// message text: "failed to open file `{}`: {}" or "failed to read from file `{}`: {}" (also for
/// a file of 4 GiB or more, which is refused before it is read).
Expected<std::string, std::string> read_source_file(const std::filesystem::path& path);
/// The same, read into `buffer`, which only ever grows (a worker reuses one for every file it
/// reads): the bytes are the returned view, valid until the buffer's next use. `known_size` is
/// the size of the regular file at `path` when the caller has just asked for it: the read sizes
/// the buffer from it instead of asking the metadata again (a file that changed since still
/// reads whole).
Expected<std::string_view, std::string> read_source_file(const std::filesystem::path& path, std::string& buffer,
                                                         std::optional<uint64_t> known_size = std::nullopt);

/// Nothing when `bytes` are well-formed UTF-8, else the description of the first invalid
/// sequence: "invalid sequence \xFF at byte offset 12" (the bytes in hexadecimal).
std::optional<std::string> utf8_failure(std::string_view bytes);

/// `bytes` as UTF-8 text: every invalid sequence (a lead byte with the continuation bytes after
/// it, at most four in all) becomes U+FFFD. Well-formed text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

/// Replaces the file at `path` by `bytes` in one step: through a symbolic link the file it
/// leads to is replaced and the link stays. The bytes go to a fresh temporary file in the
/// target's directory that takes the target's permission bits and owner, is synced and then
/// renamed over the target. On any failure the target is left as it was and the temporary
/// file is removed. The error text is the message to print after "error: ".
Result<void> write_back(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velin::driver
