// Help and usage text rendered from a finalized `Command`.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"

namespace velin::cli {

/// The usage line of `command` without its "Usage: " heading, e.g.
/// "velin check [OPTIONS] [PATH]...". `bin_path` is the program name followed by the
/// subcommand names leading to `command`.
std::string render_usage(const Command& command, std::string_view bin_path);

/// The help of `command`, ending in a newline. `long_requested` is true for `--help` and the
/// `help` subcommand; the long form is used only when it differs (`uses_long_help`). The
/// after-help text is part of the long form only.
std::string render_help(const Command& command, std::string_view bin_path, bool long_requested);

}  // namespace velin::cli
