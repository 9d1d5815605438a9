// Where a directory's configuration comes from: the candidate files, the ancestor search and
// the run configuration.
//
// Candidates of one directory, in probe order: "velin.toml", ".config/velin.toml" and the
// `[tool.velin]` table of "pyproject.toml". All three are read; the first present one wins and
// ends the search, and each shadowed candidate gets a precedence notice. Without a winner the
// search goes on in the parent directory, up to "/".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/glob.h"
#include "config/notices.h"
#include "config/toml_value.h"
#include "support/file_system.h"

namespace velin::config {

/// One element of an `overrides` array: compiled path globs and the partial configuration that
/// applies to matching files.
struct ConfigOverride {
  GlobSet paths;
  /// The element without `paths`; validated at load, kept as a table so that only the keys it
  /// names take part in a merge.
  TomlTable body;

  /// True when one of the globs matches `file_path` relative to `dir` (both lexically
  /// normalized; whole path components compared). A path outside `dir` never matches.
  bool matches(std::string_view file_path, std::string_view dir) const;
};

/// The discovered configuration of a directory, shared read-only once built.
struct ConfigSource {
  /// The directory the winning candidate governs from (for ".config/velin.toml", the directory
  /// holding `.config`); override globs are relative to it.
  std::string dir;
  /// The winning table without its `overrides` entry.
  TomlTable base;
  /// `base` read as a `Config` and written back: the resolver's key when no override applies.
  std::string text;
  std::vector<ConfigOverride> overrides;
};

/// Reads one candidate of `dir`: none when absent, else its table (for "pyproject.toml" the
/// `[tool.velin]` table, none when it has none).
Expected<std::optional<TomlTable>, ConfigError> read_config_file(ConfigFileKind kind,
                                                                 std::string_view dir,
                                                                 const FileSystem& fs);

/// The `[tool.velin]` table of a pyproject-style document. A syntax error anywhere fails.
Expected<std::optional<TomlTable>, ConfigError> extract_tool_table(std::string_view text);

/// The configuration governing `dir` (absolute), searched up its ancestors. Notices go to
/// `sink` as they arise, also when the call ends in an error.
Expected<std::optional<ConfigSource>, ConfigError> discover_config_source(
    std::string_view dir, NoticeSink& sink, const FileSystem& fs = posix_file_system());

/// The configuration of `dir`'s own candidates, without the ancestor search: none when `dir`
/// holds none, and then `discover_config_source(dir)` is that of the parent directory
/// (`parent_dir`). Lets a caller that discovers many directories reuse a parent's answer.
Expected<std::optional<ConfigSource>, ConfigError> directory_config_source(
    std::string_view dir, NoticeSink& sink, const FileSystem& fs = posix_file_system());

/// The run configuration for `cwd`: the governing table without `overrides` (never applied
/// to the run configuration, never validated here), or the defaults when none governs. A
/// failure is the chain "loading [tool.velin] config" and its causes.
Result<Config> read_run_config(std::string_view cwd, NoticeSink& sink,
                               const FileSystem& fs = posix_file_system());

/// A run configuration that could not be loaded; its error has been printed already.
struct RunConfigFailure {
  int exit_status = 4;
};

/// The configuration of the current directory at the start of a run. On failure prints the
/// error chain ("error: " lines) and returns exit status 4.
Expected<Config, RunConfigFailure> load_run_config(NoticeSink& sink,
                                                   const FileSystem& fs = posix_file_system());

}  // namespace velin::config
