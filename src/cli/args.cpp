/*
 * Builds the tree of commands and arguments and turns a parsed command line into typed records.
 * `parse_cli` hands the tree, built once and then shared, to the parser; the matches that come
 * back are read by argument id into the record of the named subcommand. The id strings are the
 * link between the builders and the readers, so an id changed on one side has to change on the
 * other. Defaults and required arguments set in the builders are what let the readers fetch most
 * values without asking whether they were given.
 */
#include "cli/args.h"

#include <fmt/format.h>

#include "cli/exit_status.h"
#include "support/version.h"

namespace velin::cli {
namespace {

// Each entry brings its own leading line break, so the block ends without one. The entries follow
// the order of `kAllExitStatuses`.
std::string exit_codes_block() {
  std::string out = "Exit codes:";
  for (ExitStatus status : kAllExitStatuses) {
    fmt::format_to(std::back_inserter(out), "\n  {}    {}", exit_code(status), exit_status_text(status));
  }
  return out;
}

// Sets neither an action nor a value parser, so the defaults of `Arg` apply; the readers query
// these arguments with `m.flag`.
Arg flag(std::string id, std::string long_name, std::string help) {
  return Arg{.id = std::move(id), .long_name = std::move(long_name), .help = std::move(help)};
}

// With a default, the readers can call `m.one` unconditionally. An option built without one, such
// as `stdin_filename`, has to be tested with `m.given` before its value is read.
Arg option(std::string id, std::string long_name, std::string value_name, std::string help,
           ValueParser parser, std::optional<std::string> default_value = std::nullopt) {
  return Arg{.id = std::move(id),
             .long_name = std::move(long_name),
             .value_name = std::move(value_name),
             .help = std::move(help),
             .action = ArgAction::kSet,
             .value_parser = std::move(parser),
             .default_value = std::move(default_value)};
}

// Occurrences append and each is split at commas: `--select a,b --select=c` gives three values in
// that order.
Arg rule_list(std::string id, std::string help) {
  // Copied first because the initializers below run in order: `id` is already moved from by the
  // time `long_name` is set.
  std::string long_name = id;
  return Arg{.id = std::move(id),
             .long_name = std::move(long_name),
             .value_name = "RULES",
             .help = std::move(help),
             .action = ArgAction::kAppend,
             .value_parser = parse_rule_slug(),
             .value_delimiter = ','};
}

// Has no long name, which makes it a positional argument. It is not marked required, so a command
// line without paths still parses.
Arg paths_arg(std::string help) {
  return Arg{.id = "paths", .value_name = "PATH", .help = std::move(help),
             .action = ArgAction::kAppend, .value_parser = parse_path()};
}

// The run options of `check` and `format`, in definition order.
std::vector<Arg> run_options() {
  std::vector<Arg> args;
  args.push_back(flag("no_cache", "no-cache", "Bypass the user-level cache for this invocation"));
  args.push_back(option("output_format", "output-format", "OUTPUT_FORMAT", "Output format for diagnostics",
                        parse_output_format(), std::string(value_name(OutputFormat::kText))));
  Arg quiet = flag("quiet", "quiet",
                   "Reduce the summary to a bare count line, dropping the section anchors and color");
  // Set by hand because `flag` takes no short name.
  quiet.short_name = 'q';
  args.push_back(std::move(quiet));
  args.push_back(rule_list(
      "ignore",
      "Comma-separated rule slugs to skip, subtracted from whichever set would otherwise have run"));
  args.push_back(
      rule_list("select", "Comma-separated rule slugs to run, replacing the configured-enabled set"));
  Arg stdin_flag =
      flag("stdin", "stdin",
           "Read source from stdin instead of the filesystem. Equivalent to passing `-` as the sole path");
  // Refers to an argument by id that this list does not contain. Each command that uses these
  // options adds `paths_arg` itself. Declaring the conflict on this side is enough for both
  // orders, `--stdin a.py` and `a.py --stdin`, to be rejected.
  stdin_flag.conflicts_with.push_back("paths");
  args.push_back(std::move(stdin_flag));
  args.push_back(option("stdin_filename", "stdin-filename", "PATH",
                        "Treat stdin as this path, its extension selecting the source type. A `.ipynb` name "
                        "reads stdin as a notebook",
                        parse_path()));
  return args;
}

Command leaf(std::string name, std::string about) {
  return Command{.name = std::move(name), .about = std::move(about)};
}

Command cache_command() {
  Command cache = leaf("cache", "Manage the user-level cache");
  // The two settings cover different input: a bare `velin cache` displays the help, while `velin
  // cache --verbose` is a missing-subcommand error.
  cache.subcommand_required = true;
  cache.help_when_empty = true;
  cache.subcommands.push_back(leaf("clean", "Clear every cached entry and report the freed bytes"));
  cache.subcommands.push_back(leaf("compact", "Evict oldest entries until the configured size cap is met"));
  cache.subcommands.push_back(leaf("info", "Print the cache directory, entry count, byte total, and mtimes"));
  return cache;
}

Command check_command() {
  Command check = leaf("check", "Check files for formatting violations without rewriting");
  // Replaces `about` in the long help instead of following it, so it has to repeat that sentence
  // as its first paragraph.
  check.long_about =
      "Check files for formatting violations without rewriting\n\n"
      "Reports what `velin format` would change (format findings, exit status 1) and what the lint rules "
      "find (lint findings, exit status 2). No file is written.";
  check.args = run_options();
  check.args.push_back(paths_arg(
      "Files or directories to check, or `-` to read source from stdin. Omit when using `--stdin`"));
  check.args.push_back(flag("validate", "validate",
                            "Confirm each file's would-be rewrite re-parses, surfacing an unparseable rule "
                            "output as a failure. Off by default"));
  return check;
}

Command format_command() {
  Command format = leaf("format", "Rewrite files to conform to the Velin style");
  format.args = run_options();
  format.args.push_back(flag("diff", "diff", "Show a unified diff instead of writing changes"));
  format.args.push_back(paths_arg(
      "Files or directories to format, or `-` to read source from stdin. Omit when using `--stdin`"));
  return format;
}

Command completions_command() {
  Command completions = leaf("completions", "Print a shell-completion script to stdout");
  // Being required stands in for a default: `read_command` fetches the shell without checking that
  // it was given.
  completions.args.push_back(Arg{.id = "shell",
                                 .value_name = "SHELL",
                                 .help = "Shell to generate completions for",
                                 .action = ArgAction::kSet,
                                 .value_parser = parse_completion_shell(),
                                 .required = true});
  return completions;
}

Command rules_command() {
  Command rules = leaf("rules", "List the registered rules in pipeline order");
  // The user types the same `--output-format` as for `check`, but the id differs because the
  // values are of another type, `RulesFormat`.
  rules.args.push_back(option("rules_output_format", "output-format", "OUTPUT_FORMAT",
                              "Output format for the rule listing", parse_rules_format(),
                              std::string(value_name(RulesFormat::kTable))));
  return rules;
}

Command server_command() {
  Command server = leaf("server", "Run the language server over stdio");
  server.args.push_back(option("transport", "transport", "TRANSPORT",
                               "Transport the server speaks over. Only stdio is supported",
                               parse_transport(), std::string(value_name(Transport::kStdio))));
  return server;
}

// Expects the ids that `run_options` defines, so it is called just for `check` and `format`.
RunArgs read_run_args(const Matches& m) {
  RunArgs run;
  run.no_cache = m.flag("no_cache");
  run.output_format = m.one<OutputFormat>("output_format");
  run.quiet = m.flag("quiet");
  // The number is cast to a `RuleId` unchecked. This relies on `parse_rule_slug` having rejected
  // unknown slugs during the parse.
  for (const Value& v : m.values("ignore"))
    run.rule_filter.ignore.push_back(static_cast<rules::RuleId>(v.number));
  for (const Value& v : m.values("select"))
    run.rule_filter.select.push_back(static_cast<rules::RuleId>(v.number));
  run.stdin = m.flag("stdin");
  // There is no default, so indexing the first value is valid only when the option was given.
  if (m.given("stdin_filename"))
    run.stdin_filename = std::filesystem::path(m.values("stdin_filename")[0].text);
  return run;
}

// Keeps the typed order and copies `-` like any other path; `apply_argument_rules` deals with it
// after the parse.
std::vector<std::filesystem::path> read_paths(const Matches& m) {
  std::vector<std::filesystem::path> paths;
  for (const Value& v : m.values("paths")) paths.emplace_back(v.text);
  return paths;
}

// The subcommand names come outermost first: `velin cache clean` gives "cache", then "clean". The
// checks guard what the definition promises, not user mistakes, which the parser has already
// reported.
CliCommand read_command(const Matches& m) {
  VELIN_CHECK(!m.subcommands.empty(), "invariant: a parsed command line names a subcommand");
  const std::string& name = m.subcommands[0];
  if (name == "cache") {
    VELIN_CHECK(m.subcommands.size() == 2, "invariant: a parsed cache command names its action");
    const std::string& action = m.subcommands[1];
    if (action == "clean") return CacheArgs{CacheAction::kClean};
    if (action == "compact") return CacheArgs{CacheAction::kCompact};
    // Any action not matched above is read as info, so a new cache action needs its own comparison
    // before this line.
    return CacheArgs{CacheAction::kInfo};
  }
  // The records are filled by position, and the orders differ: `CheckArgs` has the paths before
  // its flag, `FormatArgs` has `diff` before the paths.
  if (name == "check") return CheckArgs{read_run_args(m), read_paths(m), m.flag("validate")};
  if (name == "completions") return CompletionsArgs{m.one<CompletionShell>("shell")};
  if (name == "format") return FormatArgs{read_run_args(m), m.flag("diff"), read_paths(m)};
  if (name == "rules") return RulesArgs{m.one<RulesFormat>("rules_output_format")};
  if (name == "schema") return SchemaArgs{};
  VELIN_CHECK(name == "server", "invariant: a parsed subcommand is one of the definition's");
  return ServerArgs{m.one<Transport>("transport")};
}

}  // namespace

Command build_cli_command(Command root) {
  root.version = kVersion;
  root.about = "A Python typesetter for the reader.";
  root.after_long_help = exit_codes_block();
  root.subcommand_required = true;
  root.help_when_empty = true;
  root.propagate_version = true;
  Arg color = option("color", "color", "WHEN", "When to use colored output", parse_color_mode(),
                     std::string(value_name(ColorMode::kAuto)));
  // Lets the option stand before or after the subcommand: `--color never cache info` and `cache
  // info --color=never` parse alike.
  color.global = true;
  root.args.push_back(std::move(color));
  Arg verbose = flag("verbose", "verbose", "Print extra diagnostic information to stderr");
  verbose.global = true;
  root.args.push_back(std::move(verbose));
  root.subcommands.push_back(cache_command());
  root.subcommands.push_back(check_command());
  root.subcommands.push_back(completions_command());
  root.subcommands.push_back(format_command());
  root.subcommands.push_back(rules_command());
  root.subcommands.push_back(leaf("schema", "Print the configuration's JSON Schema to stdout"));
  root.subcommands.push_back(server_command());
  // Comes last, once the options and subcommands are all in place; nothing is added to the tree by
  // hand afterwards.
  finalize_command(root);
  return root;
}

const Command& cli_command_for_errors() {
  // A function-local static is initialized once, even when threads race to it, and the returned
  // reference stays valid until the program exits.
  static const Command command = build_cli_command(Command{.name = kProgramName});
  return command;
}

Expected<Cli, ParseError> parse_cli(std::span<const std::string> argv) {
  std::string bin_name = kProgramName;
  // "/usr/local/bin/velin" gives "velin". A path without a file name, such as one ending in a
  // slash, keeps the default name. An empty `argv` skips the block, since `subspan(1)` needs at
  // least one element.
  if (!argv.empty()) {
    std::string file_name = std::filesystem::path(argv[0]).filename().string();
    if (!file_name.empty()) bin_name = file_name;
    argv = argv.subspan(1);
  }
  Expected<Matches, ParseError> parsed = parse_command_line(cli_command_for_errors(), bin_name, argv);
  if (!parsed.ok()) return Unexpected{std::move(parsed).error()};
  // `m` refers into `parsed`, which therefore has to live until the record is built.
  const Matches& m = parsed.value();
  return Cli{.color = m.one<ColorMode>("color"), .command = read_command(m), .verbose = m.flag("verbose")};
}

}  // namespace velin::cli
