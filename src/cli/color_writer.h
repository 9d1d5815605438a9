// Output writers over stdout and stderr, the colour decision and the stdout lock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/values.h"
#include "support/env_lookup.h"
#include "support/result.h"
#include "support/text_chunk.h"

namespace velin::cli {

/// The process environment.
std::optional<std::string> process_env(std::string_view name);

/// Whether a stream gets colour. `never`/`always` decide alone; `auto` consults, in order,
/// NO_COLOR (non-empty: off), CLICOLOR_FORCE (non-empty: on), CLICOLOR ("0": off), the
/// console test, TERM (unset or not "dumb": on), then CLICOLOR or CI being set.
bool decide_color(ColorMode mode, bool is_console, const EnvLookup& env);

/// True when standard error is a terminal.
bool stderr_is_console();
/// True when standard output is a terminal.
bool stdout_is_console();

/// The process-wide stdout lock. The entry holds it from dispatch to the end of the command;
/// it is re-entrant so the main thread's writers may take it again.
std::recursive_mutex& stdout_lock();

/// A buffered writer over one file descriptor. Bytes pass through unchanged; `color()` tells
/// renderers whether to write escape sequences at all. Failures carry the I/O error (EPIPE
/// included, since SIGPIPE is ignored) without a context message.
class ColorWriter {
 public:
  enum class Stream : uint8_t { kStdout, kStderr };

  ColorWriter(Stream stream, bool color);
  ~ColorWriter();
  ColorWriter(const ColorWriter&) = delete;
  ColorWriter& operator=(const ColorWriter&) = delete;

  bool color() const { return color_; }
  /// Buffers `text` (stdout) or writes it at once under the stderr lock (stderr).
  [[nodiscard]] Result<void> write(std::string_view text);
  /// Writes out everything buffered.
  [[nodiscard]] Result<void> flush();
  /// Writes out everything buffered, then `text` at once, without copying it into the buffer.
  [[nodiscard]] Result<void> write_through(std::string_view text);
  /// Writes out everything buffered, then `pieces` in order, each at once and together in as
  /// few system calls as the system allows.
  [[nodiscard]] Result<void> write_through(std::span<const std::string> pieces);
  [[nodiscard]] Result<void> write_through(std::span<const TextChunk> pieces);

 private:
  Result<void> write_all(std::string_view bytes);
  // `write_through` for pieces of either kind.
  template <typename Piece>
  Result<void> write_pieces(std::span<const Piece> pieces);

  Stream stream_;
  bool color_;
  std::string buffer_;
};

}  // namespace velin::cli
