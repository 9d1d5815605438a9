// Where the git-side ignore files of a walk come from: the global excludes file named by the
// user's git configuration, and the `info/exclude` file of a repository. Git itself is never
// run; its configuration files are read directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velin::walk {

/// The environment variables that locate the user's git configuration.
struct GitEnvironment {
  std::optional<std::string> home;             // $HOME
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME

  /// The variables of this process.
  static GitEnvironment from_process();
};

/// The last value of `core.excludesFile` in one git configuration text, or nothing. Section
/// and key names compare case-insensitively; values follow git's quoting and escapes
/// (`"..."`, `\"`, `\\`, `\n`, `\t`, `\b`, a trailing `\` continuing the line) and end at an
/// unquoted `#` or `;`.
std::optional<std::string> git_config_excludes_file(std::string_view config_text);

/// The path of the global excludes file: `core.excludesFile` from the user's configuration
/// ($XDG_CONFIG_HOME/git/config or ~/.config/git/config, then ~/.gitconfig, the later
/// winning; a leading `~/` expands to $HOME), else $XDG_CONFIG_HOME/git/ignore, else
/// ~/.config/git/ignore. Nothing when no path can be formed (no $HOME and no XDG value).
std::optional<std::string> global_excludes_path(const GitEnvironment& env);

/// The `info/exclude` path of the repository whose working tree root is `root`, given the
/// status of `root/.git`: a directory is the git directory itself; a file holds
/// "gitdir: <path>" (relative to `root` unless absolute). A git directory with a `commondir`
/// file keeps `info/` in that common directory. Nothing when `.git` cannot be read as either.
std::optional<std::string> repository_exclude_path(const std::string& root, bool dot_git_is_dir);

/// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_small_file(const std::string& path);

}  // namespace velin::walk
