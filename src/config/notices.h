// Notices printed once per run, and the errors of a configuration load.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <variant>

#include "config/config.h"
#include "config/glob.h"
#include "config/toml_value.h"
#include "support/result.h"

namespace velin::config {

/// The candidate configuration files of one directory. Probe order is `kToolToml`,
/// `kDotConfigToml`, `kPyprojectToml` (`kProbeOrder`).
enum class ConfigFileKind : uint8_t { kDotConfigToml, kToolToml, kPyprojectToml };

inline constexpr ConfigFileKind kProbeOrder[] = {
    ConfigFileKind::kToolToml, ConfigFileKind::kDotConfigToml, ConfigFileKind::kPyprojectToml};

/// The path relative to the directory: "velin.toml", ".config/velin.toml", "pyproject.toml".
std::string_view relative_name(ConfigFileKind kind);
/// The name in a precedence notice: the relative name, or "the [tool.velin] table".
std::string_view display_name(ConfigFileKind kind);
/// The three relative names in probe order (the language server's watch globs).
std::span<const std::string_view> config_file_names();

/// One notice. Its text identifies it: a sink prints each distinct text once.
struct Notice {
  /// "note: {winner} takes precedence over {shadowed} in {dir}".
  static Notice precedence(ConfigFileKind shadowed, ConfigFileKind winner, std::string_view dir);
  /// "warning: unknown key `{key}` in [tool.velin]".
  static Notice unknown_key(std::string_view key);

  std::string text;
};

/// Prints each distinct notice once per run. Shared by every thread of a run; its lock
/// ("notice dedup lock") covers only the set of texts shown and is the innermost lock.
class NoticeSink {
 public:
  using Writer = std::function<void(std::string_view line)>;
  /// A sink printing to stderr.
  NoticeSink();
  /// A sink handing each new line (with its "\n") to `writer`.
  explicit NoticeSink(Writer writer) : writer_(std::move(writer)) {}
  NoticeSink(const NoticeSink&) = delete;
  NoticeSink& operator=(const NoticeSink&) = delete;

  void emit(const Notice& notice);

 private:
  std::mutex shown_lock_;
  std::unordered_set<std::string> shown_;
  Writer writer_;
};

/// The unknown-key callback of a load that reports to `sink`.
UnknownKeyFn report_unknown_key(NoticeSink& sink);

/// An I/O failure reading a candidate file: "failed to open file `p`" with the system error.
struct IoFailure {
  std::string text;
  std::error_code code;
  /// The cause line: the system error's message, or a fixed reason such as
  /// "stream did not contain valid UTF-8".
  std::string cause;
};

/// The error of a configuration load.
class ConfigError {
 public:
  enum class Kind : uint8_t { kIo, kGlob, kToml };

  ConfigError(IoFailure io) : v_(std::move(io)) {}         // NOLINT: implicit
  ConfigError(GlobError glob) : v_(std::move(glob)) {}     // NOLINT: implicit
  ConfigError(TomlError toml) : v_(std::move(toml)) {}     // NOLINT: implicit

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const IoFailure& io() const { return std::get<IoFailure>(v_); }
  const GlobError& glob() const { return std::get<GlobError>(v_); }
  const TomlError& toml() const { return std::get<TomlError>(v_); }

  /// The error's own text (a TOML rendering may span several lines, each ending in "\n").
  std::string display() const;
  /// The cause shown as a further line: for `Io` the system error, otherwise none.
  std::optional<std::string> cause() const;
  /// `Io(...)`, `Glob(...)` or `Toml(Error { message, input, keys, span })`.
  std::string debug() const;
  /// As an error chain: the display (without its final line feed), then the cause.
  Error to_error() const;

 private:
  std::variant<IoFailure, GlobError, TomlError> v_;
};

/// "loading [tool.velin] config", caused by `error`.
Error loading_config_context(const ConfigError& error);

}  // namespace velin::config
