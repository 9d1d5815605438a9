/*
 * Completes a command tree in place, then answers lookups and builds display text from it.
 * Completion runs from the root down, carrying global arguments and the version to each level, and
 * must come before lookups that expect inherited or help options. Lookups scan linearly and return
 * null or a pointer into the command's own vectors, which stays valid only while those vectors are
 * unchanged.
 */
#include "cli/command.h"


namespace velin::cli {
namespace {

constexpr char kHelpSubcommandAbout[] = "Print this message or the help of the given subcommand(s)";

Arg help_arg() {
  return Arg{.id = "help", .short_name = 'h', .long_name = "help", .help = "Print help",
             .action = ArgAction::kHelp};
}

Arg version_arg() {
  return Arg{.id = "version", .short_name = 'V', .long_name = "version", .help = "Print version",
             .action = ArgAction::kVersion};
}

// The `help` subcommand: it names the subcommand chain whose help to print.
Command help_subcommand() {
  Command help{.name = "help", .about = kHelpSubcommandAbout, .is_help_subcommand = true};
  help.args.push_back(Arg{.id = "help_path",
                          .value_name = "COMMAND",
                          .help = "Print help for the subcommand(s)",
                          .action = ArgAction::kAppend,
                          .value_parser = ValueParser{
                              .type = value_type_of<std::string>(),
                              .parse = [](std::string_view raw) -> Expected<Value, ValueError> {
                                return Value{.type = value_type_of<std::string>(),
                                             .text = std::string(raw)};
                              }}});
  return help;
}

// Runs once per tree: a second pass would append the inherited, help and version arguments again.
void finalize(Command& command, const std::vector<Arg>& inherited,
              const std::string* propagated_version) {
  if (command.is_help_subcommand) return;
  if (propagated_version != nullptr && command.version.empty()) {
    command.version = *propagated_version;
  }
  // Collected before `inherited` joins `command.args`; the other way round, inherited globals,
  // themselves marked global, would be gathered twice and double up in the subcommands.
  std::vector<Arg> globals = inherited;
  for (const Arg& arg : command.args) {
    if (arg.global) globals.push_back(arg);
  }
  for (const Arg& arg : inherited) command.args.push_back(arg);
  command.args.push_back(help_arg());
  if (!command.version.empty()) command.args.push_back(version_arg());
  // Once propagation starts it continues to all descendants, and a subcommand with its own version
  // passes that one on instead.
  const std::string* next_version =
      command.propagate_version || propagated_version != nullptr ? &command.version : nullptr;
  for (Command& sub : command.subcommands) finalize(sub, globals, next_version);
  // Added after the recursion, so the new subcommand gets neither globals nor -h, and growing the
  // vector cannot disturb the loop above.
  if (!command.subcommands.empty()) command.subcommands.push_back(help_subcommand());
}

}  // namespace

const Command* Command::find_subcommand(std::string_view wanted) const {
  for (const Command& sub : subcommands) {
    if (sub.name == wanted) return &sub;
  }
  return nullptr;
}

const Arg* Command::find_long(std::string_view wanted) const {
  for (const Arg& arg : args) {
    // The emptiness test keeps an empty `wanted` from matching positionals and short-only options.
    if (!arg.long_name.empty() && arg.long_name == wanted) return &arg;
  }
  return nullptr;
}

const Arg* Command::find_short(char wanted) const {
  for (const Arg& arg : args) {
    if (arg.short_name != 0 && arg.short_name == wanted) return &arg;
  }
  return nullptr;
}

const Arg* Command::find_id(std::string_view wanted) const {
  for (const Arg& arg : args) {
    if (arg.id == wanted) return &arg;
  }
  return nullptr;
}

void finalize_command(Command& root) { finalize(root, {}, nullptr); }

bool uses_long_help(const Command& command) {
  if (!command.long_about.empty() || !command.after_long_help.empty()) return true;
  for (const Arg& arg : command.args) {
    if (!arg.value_parser) continue;
    for (const PossibleValue& value : arg.value_parser->possible_values) {
      if (!value.help.empty()) return true;
    }
  }
  return false;
}

std::string help_flag_text(const Command& command, bool long_form) {
  if (!uses_long_help(command)) return "Print help";
  return long_form ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')";
}

std::string arg_display(const Arg& arg) {
  if (arg.is_positional()) {
    std::string out = arg.required ? "<" + arg.value_name + ">" : "[" + arg.value_name + "]";
    if (arg.action == ArgAction::kAppend) out += "...";
    return out;
  }
  // The explicit std::string matters: adding a char to a bare literal would be pointer arithmetic.
  // A value option `color` with value name WHEN gives "--color <WHEN>"; an optional appending
  // positional PATH gives "[PATH]..." above.
  std::string out = arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
  if (arg.takes_value()) out += " <" + arg.value_name + ">";
  return out;
}

}  // namespace velin::cli
