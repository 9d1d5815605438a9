// Shell-completion scripts generated from a finalized `Command` tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/values.h"

namespace velin::cli {

/// The completion script of `root` for `shell`, completing the command `bin_name`.
std::string generate_completions(const Command& root, std::string_view bin_name, CompletionShell shell);

// The pieces the generators share.

/// One command of the tree with the names leading to it (the root's name first).
struct CommandPath {
  std::vector<std::string> names;
  const Command* command;
};

/// Every command of the tree in preorder, the `help` subcommands included as leaves.
std::vector<CommandPath> command_paths(const Command& root);

/// `items` joined with `separator` between them.
std::string join(const std::vector<std::string>& items, std::string_view separator);

/// The parent of a command path: the entry of `paths` whose names are one shorter.
const Command* parent_of(const std::vector<CommandPath>& paths, const CommandPath& path);

/// The help text a completion shows for `arg` of `command`.
std::string completion_help(const Command& command, const Arg& arg);

/// The names of an argument's possible values (empty for free-form values).
std::vector<std::string> possible_value_names(const Arg& arg);

/// The names `help` completes: the subcommands of its parent, without `help` itself.
std::vector<std::string> help_targets(const Command& parent);

std::string bash_script(const Command& root, std::string_view bin_name);
std::string zsh_script(const Command& root, std::string_view bin_name);
std::string fish_script(const Command& root, std::string_view bin_name);
std::string elvish_script(const Command& root, std::string_view bin_name);
std::string powershell_script(const Command& root, std::string_view bin_name);

}  // namespace velin::cli
