#include "cli/help.h"

#include <algorithm>
#include <vector>

#include "cli/parser.h"

namespace velin::cli {
namespace {

// Help is not wrapped; this width only decides when an argument's help moves to its own line.
constexpr size_t kTermWidth = 100;
constexpr char kNextLineIndent[] = "          ";

// Display width in characters (UTF-8 continuation bytes do not count).
size_t width(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

bool shows_possible_values_with_help(const Arg& arg, bool long_form) {
  if (!long_form || !arg.value_parser) return false;
  for (const PossibleValue& v : arg.value_parser->possible_values) {
    if (!v.help.empty()) return true;
  }
  return false;
}

// "[default: x]" and "[possible values: a, b]", joined by a space (short) or a newline (long).
std::string spec_values(const Arg& arg, bool long_form) {
  std::vector<std::string> parts;
  if (arg.default_value && arg.takes_value()) parts.push_back("[default: " + *arg.default_value + "]");
  if (arg.value_parser && !arg.value_parser->possible_values.empty() &&
      !shows_possible_values_with_help(arg, long_form)) {
    std::string list = "[possible values: ";
    bool first = true;
    for (const PossibleValue& v : arg.value_parser->possible_values) {
      if (!first) list += ", ";
      list += v.name;
      first = false;
    }
    parts.push_back(list + "]");
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += long_form ? "\n" : " ";
    out += part;
  }
  return out;
}

std::string arg_help(const Command& command, const Arg& arg, bool long_form) {
  std::string help = arg.action == ArgAction::kHelp ? help_flag_text(command, long_form) : arg.help;
  std::string specs = spec_values(arg, long_form);
  if (!specs.empty()) {
    if (!help.empty()) help += long_form ? "\n\n" : " ";
    help += specs;
  }
  if (shows_possible_values_with_help(arg, long_form)) {
    size_t longest = 0;
    for (const PossibleValue& v : arg.value_parser->possible_values) {
      longest = std::max(longest, width(v.name));
    }
    if (!help.empty()) help += "\n\n";
    help += "Possible values:";
    for (const PossibleValue& v : arg.value_parser->possible_values) {
      help += "\n- " + v.name;
      if (!v.help.empty()) help += ": " + std::string(longest - width(v.name), ' ') + v.help;
    }
  }
  return help;
}

std::string arg_spec(const Arg& arg) {
  if (arg.is_positional()) return arg_display(arg);
  std::string out = arg.short_name != 0 ? std::string("-") + arg.short_name + ", " : "    ";
  if (!arg.long_name.empty()) {
    out += "--" + arg.long_name;
  } else {
    out.resize(out.size() - 2);  // a short option alone drops the ", "
  }
  if (arg.takes_value()) out += " <" + arg.value_name + ">";
  return out;
}

// Appends `text`, each line after the first indented by `indent` (blank lines stay empty).
void append_indented(std::string& out, std::string_view text, std::string_view indent,
                     bool indent_first) {
  bool at_line_start = indent_first;
  for (char c : text) {
    if (at_line_start && c != '\n') out += indent;
    at_line_start = c == '\n';
    out += c;
  }
}

void write_args(std::string& out, const Command& command, const std::vector<const Arg*>& args,
                bool long_form) {
  size_t longest = 0;
  for (const Arg* arg : args) longest = std::max(longest, width(arg_spec(*arg)));
  std::vector<std::string> helps;
  bool next_line = long_form;
  for (const Arg* arg : args) {
    helps.push_back(arg_help(command, *arg, long_form));
    size_t taken = longest + 8;
    if (taken * 10 > kTermWidth * 4 && taken <= kTermWidth && width(helps.back()) > kTermWidth - taken) {
      next_line = true;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (i != 0) out += long_form && next_line ? "\n\n" : "\n";
    std::string spec = arg_spec(*args[i]);
    out += "  " + spec;
    if (helps[i].empty()) continue;
    if (next_line) {
      out += "\n";
      append_indented(out, helps[i], kNextLineIndent, true);
    } else {
      out += std::string(longest - width(spec) + 2, ' ');
      append_indented(out, helps[i], std::string(longest + 4, ' '), false);
    }
  }
}

}  // namespace

std::string render_usage(const Command& command, std::string_view bin_path) {
  std::string out(bin_path);
  bool has_options = false;
  for (const Arg& arg : command.args) {
    if (!arg.is_positional() && arg.action != ArgAction::kHelp && arg.action != ArgAction::kVersion) {
      has_options = true;
    }
  }
  if (has_options) out += " [OPTIONS]";
  for (const Arg& arg : command.args) {
    if (arg.is_positional()) out += " " + arg_display(arg);
  }
  if (!command.subcommands.empty()) out += command.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return out;
}

std::string render_help(const Command& command, std::string_view bin_path, bool long_requested) {
  bool long_form = long_requested && uses_long_help(command);
  std::string out;
  const std::string& about = long_form && !command.long_about.empty() ? command.long_about : command.about;
  if (!about.empty()) out += about + "\n\n";
  out += "Usage: " + render_usage(command, bin_path);

  if (!command.subcommands.empty()) {
    out += "\n\nCommands:\n";
    size_t longest = 0;
    for (const Command& sub : command.subcommands) longest = std::max(longest, width(sub.name));
    for (size_t i = 0; i < command.subcommands.size(); ++i) {
      const Command& sub = command.subcommands[i];
      if (i != 0) out += "\n";
      out += "  " + sub.name;
      if (!sub.about.empty()) out += std::string(longest - width(sub.name) + 2, ' ') + sub.about;
    }
  }
  std::vector<const Arg*> positionals;
  std::vector<const Arg*> options;
  for (const Arg& arg : command.args) (arg.is_positional() ? positionals : options).push_back(&arg);
  if (!positionals.empty()) {
    out += "\n\nArguments:\n";
    write_args(out, command, positionals, long_form);
  }
  if (!options.empty()) {
    out += "\n\nOptions:\n";
    write_args(out, command, options, long_form);
  }
  if (long_form && !command.after_long_help.empty()) out += "\n\n" + command.after_long_help;
  out += "\n";
  return out;
}

}  // namespace velin::cli
