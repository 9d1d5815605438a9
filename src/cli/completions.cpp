/*
 * Turns a command tree into the completion script of a chosen shell, and writes the bash script
 * itself. command_paths flattens the tree into a preorder list whose entries point into it, so the
 * tree must stay alive and unmoved while a generator runs. The generators walk that list and find
 * parents by name prefix. The bash script works as a state machine: the words before the cursor
 * select a command, and that command's branch offers its options, values or subcommands.
 * run_completions generates the script for the program's own tree and sends it to the output
 * writer.
 */
#include "cli/completions.h"

#include <algorithm>

#include <fmt/format.h>

#include "cli/args.h"
#include "cli/handlers.h"

namespace velin::cli {
namespace {

// Taking names by value gives each call its own copy, so the name pushed here reaches the
// descendants but not the siblings.
void collect(const Command& command, std::vector<std::string> names, std::vector<CommandPath>& out) {
  names.push_back(command.name);
  out.push_back(CommandPath{names, &command});
  // Stopping after the push keeps a help command in the list but drops whatever lies below it.
  if (command.is_help_subcommand) return;
  for (const Command& sub : command.subcommands) collect(sub, names, out);
}

// "velin__cache__clean": the bash state name of a command path.
std::string bash_state(const CommandPath& path) { return join(path.names, "__"); }

// The bash `compgen` call that completes the values of `arg`, or empty when it takes any text.
std::string bash_value_completion(const Arg& arg) {
  std::vector<std::string> values = possible_value_names(arg);
  // With delimiter ',' and the current word "a,b", the script sets prefix to "a," and matches only
  // "b" against the values. compgen -P puts the prefix back, so accepting a candidate keeps the
  // earlier items.
  if (!values.empty() && arg.value_delimiter != 0) {
    // One item of a delimited list: complete the part after the last delimiter.
    return fmt::format(
        "local prefix=\"\"\n"
        "                    if [[ \"${{cur}}\" == *{0}* ]]; then\n"
        "                        prefix=\"${{cur%{0}*}}{0}\"\n"
        "                    fi\n"
        "                    COMPREPLY=($(compgen -P \"${{prefix}}\" -W \"{1}\" -- \"${{cur##*{0}}}\"))",
        arg.value_delimiter, join(values, " "));
  }
  if (!values.empty())
    return fmt::format("COMPREPLY=($(compgen -W \"{}\" -- \"${{cur}}\"))", join(values, " "));
  if (arg.value_parser && arg.value_parser->hint == ValueHint::kAnyPath) {
    return "COMPREPLY=($(compgen -f -- \"${cur}\"))";
  }
  // An empty reply makes bash fall back to its default completions, because the function is
  // registered with -o bashdefault and -o default.
  return "COMPREPLY=()";
}

}  // namespace

// The separator goes in only once out has text, so an empty list gives an empty string and leading
// empty items add no separator.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

const Command* parent_of(const std::vector<CommandPath>& paths, const CommandPath& path) {
  for (const CommandPath& candidate : paths) {
    // The size test must come first: std::equal reads as many names from path as candidate has.
    // For velin, cache, clean it accepts only the entry velin, cache. The root matches nothing and
    // yields null.
    if (candidate.names.size() + 1 == path.names.size() &&
        std::equal(candidate.names.begin(), candidate.names.end(), path.names.begin())) {
      return candidate.command;
    }
  }
  return nullptr;
}


std::vector<CommandPath> command_paths(const Command& root) {
  std::vector<CommandPath> out;
  // The root is pushed first, so the result is never empty and its front is the root, which
  // zsh_script relies on.
  collect(root, {}, out);
  return out;
}

std::string completion_help(const Command& command, const Arg& arg) {
  // The help flag's text is worked out per command, so arg.help is not used for it.
  if (arg.action == ArgAction::kHelp) return help_flag_text(command, false);
  return arg.help;
}

std::vector<std::string> possible_value_names(const Arg& arg) {
  std::vector<std::string> names;
  if (arg.value_parser) {
    for (const PossibleValue& v : arg.value_parser->possible_values) names.push_back(v.name);
  }
  return names;
}

std::vector<std::string> help_targets(const Command& parent) {
  std::vector<std::string> names;
  for (const Command& sub : parent.subcommands) {
    if (!sub.is_help_subcommand) names.push_back(sub.name);
  }
  return names;
}

// Emits a loop that turns the typed words into a state name, then one case branch per command. The
// loop starts from bin_name while the branch labels start from the root's own name, so the two
// must be equal for any branch to match.
std::string bash_script(const Command& root, std::string_view bin_name) {
  std::vector<CommandPath> paths = command_paths(root);
  std::string out = fmt::format(
      "_{0}() {{\n"
      "    local i cur prev opts cmd\n"
      "    COMPREPLY=()\n"
      "    cur=\"${{COMP_WORDS[COMP_CWORD]}}\"\n"
      "    prev=\"\"\n"
      "    if [[ ${{COMP_CWORD}} -gt 0 ]]; then\n"
      "        prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "    fi\n"
      "    cmd=\"\"\n"
      "    opts=\"\"\n"
      "\n"
      "    for i in \"${{COMP_WORDS[@]:0:COMP_CWORD}}\"\n"
      "    do\n"
      "        case \"${{cmd}},${{i}}\" in\n"
      "            \",$1\")\n"
      "                cmd=\"{0}\"\n"
      "                ;;\n",
      bin_name);
  // Each command below the root becomes a transition: in state velin__cache the word clean matches
  // "velin__cache,clean" and moves to velin__cache__clean. The root is skipped because the ",$1"
  // pattern enters it.
  for (const CommandPath& path : paths) {
    if (path.names.size() < 2) continue;
    CommandPath parent{std::vector<std::string>(path.names.begin(), path.names.end() - 1), nullptr};
    fmt::format_to(std::back_inserter(out),
                   "            {},{})\n"
                   "                cmd=\"{}\"\n"
                   "                ;;\n",
                   bash_state(parent), path.names.back(), bash_state(path));
  }
  // Words without a transition, such as options and their values, leave the state unchanged. This
  // text is appended without fmt, so its braces are not doubled.
  out +=
      "            *)\n"
      "                ;;\n"
      "        esac\n"
      "    done\n"
      "\n"
      "    case \"${cmd}\" in\n";
  for (const CommandPath& path : paths) {
    const Command& command = *path.command;
    std::vector<std::string> words;
    for (const Arg& arg : command.args) {
      if (arg.short_name != 0) words.push_back(std::string("-") + arg.short_name);
    }
    for (const Arg& arg : command.args) {
      if (!arg.long_name.empty()) words.push_back("--" + arg.long_name);
    }
    for (const Command& sub : command.subcommands) words.push_back(sub.name);
    // A help command offers its parent's subcommands in place of its own flags and children.
    if (command.is_help_subcommand) {
      const Command* parent = parent_of(paths, path);
      if (parent != nullptr) words = help_targets(*parent);
    }
    // What a word that is not an option completes to: a positional's values, or the words.
    std::string positional_completion = "COMPREPLY=($(compgen -W \"${opts}\" -- \"${cur}\"))";
    // Each positional overwrites the previous choice, so the last one decides what a plain word
    // completes to.
    for (const Arg& arg : command.args) {
      if (arg.is_positional() && !command.is_help_subcommand)
        positional_completion = bash_value_completion(arg);
    }
    fmt::format_to(std::back_inserter(out),
                   "        {0})\n"
                   "            opts=\"{1}\"\n"
                   "            if [[ ${{cur}} == -* ]]; then\n"
                   "                COMPREPLY=($(compgen -W \"${{opts}}\" -- \"${{cur}}\"))\n"
                   "                return 0\n"
                   "            fi\n"
                   "            case \"${{prev}}\" in\n",
                   bash_state(path), join(words, " "));
    // Options that take a value get a branch on the previous word, with a pattern such as
    // "--color|-c". It returns early, so the positional completion below is not reached while a
    // value is being typed.
    for (const Arg& arg : command.args) {
      if (arg.is_positional() || !arg.takes_value()) continue;
      std::string pattern = arg.long_name.empty() ? "" : "--" + arg.long_name;
      if (arg.short_name != 0) pattern += (pattern.empty() ? "-" : "|-") + std::string(1, arg.short_name);
      fmt::format_to(std::back_inserter(out),
                     "                {})\n"
                     "                    {}\n"
                     "                    return 0\n"
                     "                    ;;\n",
                     pattern, bash_value_completion(arg));
    }
    fmt::format_to(std::back_inserter(out),
                   "                *)\n"
                   "                    ;;\n"
                   "            esac\n"
                   "            {}\n"
                   "            return 0\n"
                   "            ;;\n",
                   positional_completion);
  }
  // nosort, used from bash 4.4 on, keeps the order built above: short options, long options, then
  // subcommands.
  fmt::format_to(std::back_inserter(out),
                 "    esac\n"
                 "}}\n"
                 "\n"
                 "if [[ \"${{BASH_VERSINFO[0]}}\" -eq 4 && \"${{BASH_VERSINFO[1]}}\" -ge 4 || "
                 "\"${{BASH_VERSINFO[0]}}\" -gt 4 ]]; then\n"
                 "    complete -F _{0} -o nosort -o bashdefault -o default {0}\n"
                 "else\n"
                 "    complete -F _{0} -o bashdefault -o default {0}\n"
                 "fi\n",
                 bin_name);
  return out;
}

std::string generate_completions(const Command& root, std::string_view bin_name, CompletionShell shell) {
  switch (shell) {
    case CompletionShell::kBash:
      return bash_script(root, bin_name);
    case CompletionShell::kElvish:
      return elvish_script(root, bin_name);
    case CompletionShell::kFish:
      return fish_script(root, bin_name);
    case CompletionShell::kPowershell:
      return powershell_script(root, bin_name);
    case CompletionShell::kZsh:
      return zsh_script(root, bin_name);
  }
  VELIN_UNREACHABLE("invariant: completion shell in range");
}

CommandOutcome run_completions(CompletionShell shell, ColorWriter& out) {
  std::string script = generate_completions(cli_command_for_errors(), kProgramName, shell);
  Result<void> written = out.write(script);
  // Flushing only after a successful write keeps the first error, and a failure of either step
  // gets the same context.
  if (written.ok()) written = out.flush();
  if (!written.ok()) return std::move(written).error().context("writing stdout");
  return ExitStatus::kClean;
}

}  // namespace velin::cli
