// velin's command-line definition and the records a successful parse yields.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.h"
#include "cli/parser.h"
#include "cli/values.h"
#include "rule_registry/registry.h"
#include "support/expected.h"

namespace velin::cli {

enum class CacheAction : uint8_t { kClean = 0, kCompact = 1, kInfo = 2 };

/// The rules to run: `select` replaces the configured set when non-empty, `ignore` is
/// subtracted. Command-line order, duplicates kept; a list is empty exactly when its option
/// was not given.
struct RuleFilter {
  std::vector<rules::RuleId> ignore;
  std::vector<rules::RuleId> select;
  bool operator==(const RuleFilter&) const = default;
};

/// The run options `check` and `format` share.
struct RunArgs {
  bool no_cache = false;
  OutputFormat output_format = OutputFormat::kText;
  bool quiet = false;
  RuleFilter rule_filter;
  bool stdin = false;
  std::optional<std::filesystem::path> stdin_filename;
  bool operator==(const RunArgs&) const = default;
};

struct CacheArgs {
  CacheAction action = CacheAction::kInfo;
  bool operator==(const CacheArgs&) const = default;
};
struct CheckArgs {
  RunArgs run;
  std::vector<std::filesystem::path> paths;  // as typed; "-" is an ordinary element here
  bool validate = false;
  bool operator==(const CheckArgs&) const = default;
};
struct CompletionsArgs {
  CompletionShell shell = CompletionShell::kBash;
  bool operator==(const CompletionsArgs&) const = default;
};
struct FormatArgs {
  RunArgs run;
  bool diff = false;
  std::vector<std::filesystem::path> paths;
  bool operator==(const FormatArgs&) const = default;
};
struct RulesArgs {
  RulesFormat output_format = RulesFormat::kTable;
  bool operator==(const RulesArgs&) const = default;
};
struct SchemaArgs {
  bool operator==(const SchemaArgs&) const = default;
};
struct ServerArgs {
  Transport transport = Transport::kStdio;
  bool operator==(const ServerArgs&) const = default;
};

/// One variant per subcommand, in tag order Cache 0 … Server 6.
using CliCommand = std::variant<CacheArgs, CheckArgs, CompletionsArgs, FormatArgs, RulesArgs,
                                SchemaArgs, ServerArgs>;

struct Cli {
  ColorMode color = ColorMode::kAuto;
  CliCommand command;
  bool verbose = false;
  bool operator==(const Cli&) const = default;
};

/// The program name shown in usage lines and completion scripts.
inline constexpr char kProgramName[] = "velin";

/// Adds the whole definition (global options, subcommands, about, exit-code block, version,
/// command settings) to `root` and finalizes it.
Command build_cli_command(Command root);

/// The finalized definition on a root named "velin" (built once per process).
const Command& cli_command_for_errors();

/// Parses `argv` (program path first); usage lines name the program path's file name.
/// Help and version requests come back as display errors.
Expected<Cli, ParseError> parse_cli(std::span<const std::string> argv);

}  // namespace velin::cli
