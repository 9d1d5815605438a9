// The zsh, fish, elvish and PowerShell completion scripts.
#include <fmt/format.h>

#include "cli/completions.h"

namespace velin::cli {
namespace {

// Text inside a single-quoted word of zsh or fish-like shells where a quote ends the word:
// `'` becomes `'\''`.
std::string sh_single(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The quote closes the word, an escaped quote follows, and a new quote reopens it: it's
    // becomes it'\''s.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

// Text inside the brackets of a zsh `_arguments` option description.
std::string zsh_bracketed(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  // Quoting for the shell must come last. Done first, the backslash inside '\'' would itself be
  // doubled by the loop above and the word would end in the wrong place.
  return sh_single(out);
}

// Text inside a zsh `_describe` item "name:description".
std::string zsh_described(std::string_view text) {
  std::string out;
  for (char c : text) {
    // _describe splits an item at its first unescaped colon, so a colon in the name or the
    // description has to be escaped: a:b becomes a\:b.
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return sh_single(out);
}

// Text inside a fish single-quoted word: `\` and `'` are escaped with a backslash.
std::string fish_single(std::string_view text) {
  std::string out;
  for (char c : text) {
    // These are the two characters that fish treats as escapable between single quotes, so it's
    // becomes it\'s and other text passes unchanged.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

// Text inside an elvish or PowerShell single-quoted string: `'` is doubled.
std::string doubled_single(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    // The second quote follows the first, so it's becomes it''s and the string stays open.
    if (c == '\'') out += '\'';
  }
  return out;
}

// ---- zsh ------------------------------------------------------------------------------------

std::string zsh_value_action(const Arg& arg) {
  // Returns the action part of an _arguments spec. Fixed values a and b give "(a b)", or with
  // delimiter ',' "_sequence -s , compadd - a b", which completes one list item at a time. Without
  // fixed values a path hint gives _files, and anything else an empty action that offers nothing.
  std::vector<std::string> values = possible_value_names(arg);
  if (!values.empty() && arg.value_delimiter != 0) {
    return fmt::format("_sequence -s {} compadd - {}", arg.value_delimiter, join(values, " "));
  }
  if (!values.empty()) return "(" + join(values, " ") + ")";
  if (arg.value_parser && arg.value_parser->hint == ValueHint::kAnyPath) return "_files";
  return "";
}

// The names velin and cache give _velin__cache_commands. zsh_arguments emits the call and
// zsh_script the definition, so both must build the name here.
std::string zsh_function_name(const std::vector<std::string>& names) {
  return "_" + join(names, "__") + "_commands";
}

// Writes one _arguments call for the command, then a case that dispatches on the chosen
// subcommand, and recurses into each child inside that case. One call on the root therefore emits
// the nested body of the whole tree.
void zsh_arguments(std::string& out, const CommandPath& path, const std::vector<CommandPath>& paths,
                   std::string_view indent) {
  const Command& command = *path.command;
  // The call is one shell statement continued over many lines, so every spec below must end with a
  // backslash and newline until "&& ret=0" closes it.
  out += "_arguments \"${_arguments_options[@]}\" : \\\n";
  for (const Arg& arg : command.args) {
    if (arg.is_positional()) continue;
    std::string help = zsh_bracketed(completion_help(command, arg));
    // A leading star lets zsh offer the option again after it has been used. It is written only
    // for options that take a value.
    std::string repeat = arg.action == ArgAction::kAppend ? "*" : "";
    std::vector<std::string> spellings;
    if (arg.short_name != 0) spellings.push_back(std::string("-") + arg.short_name);
    if (!arg.long_name.empty()) spellings.push_back("--" + arg.long_name);
    for (const std::string& spelling : spellings) {
      if (arg.takes_value()) {
        fmt::format_to(std::back_inserter(out), "'{}{}=[{}]:{}:{}' \\\n", repeat, spelling, help,
                       arg.value_name, zsh_value_action(arg));
      } else {
        fmt::format_to(std::back_inserter(out), "'{}[{}]' \\\n", spelling, help);
      }
    }
  }
  for (const Arg& arg : command.args) {
    if (!arg.is_positional()) continue;
    if (command.is_help_subcommand) {
      // The help positional completes to its parent's subcommands. Without a parent the list is
      // empty, but the spec is still written.
      const Command* parent = parent_of(paths, path);
      std::vector<std::string> targets = parent ? help_targets(*parent) : std::vector<std::string>{};
      fmt::format_to(std::back_inserter(out), "'::{}:({})' \\\n", arg.id, join(targets, " "));
      continue;
    }
    // The prefix sets how often the positional may appear: "*::id" repeats, ":id" is required and
    // "::id" is optional. Append is tested first, so a required repeating argument still gets the
    // star.
    std::string prefix = arg.action == ArgAction::kAppend ? "*:" : (arg.required ? "" : ":");
    fmt::format_to(std::back_inserter(out), "'{}:{} -- {}:{}' \\\n", prefix, arg.id,
                   zsh_bracketed(arg.help), zsh_value_action(arg));
  }
  if (!command.subcommands.empty() && !command.is_help_subcommand) {
    // The first spec calls the helper that lists the subcommands. The second takes the remaining
    // words and sets the state to this command's name, which the case below tests.
    fmt::format_to(std::back_inserter(out), "\":: :{}\" \\\n\"*::: :->{}\" \\\n",
                   zsh_function_name(path.names), path.names.back());
  }
  out += "&& ret=0\n";
  // Commands that wrote no state spec above must not get a case on $state, so this condition is
  // the exact opposite of the one guarding that spec.
  if (command.subcommands.empty() || command.is_help_subcommand) return;
  std::string context = join(path.names, "-");
  // The emitted code puts the subcommand back at the front of words and raises CURRENT by one to
  // match, so the nested _arguments call sees the subcommand as its command word.
  fmt::format_to(std::back_inserter(out),
                 "{0}case $state in\n"
                 "{0}({1})\n"
                 "{0}    words=($line[1] \"${{words[@]}}\")\n"
                 "{0}    (( CURRENT += 1 ))\n"
                 "{0}    curcontext=\"${{curcontext%:*:*}}:{2}-command-$line[1]:\"\n"
                 "{0}    case $line[1] in\n",
                 indent, path.names.back(), context);
  for (const CommandPath& sub : paths) {
    // Children are found by comparing addresses, so commands that share a name in different
    // branches do not mix. This holds only while paths and command come from the same tree.
    if (parent_of(paths, sub) != &command) continue;
    fmt::format_to(std::back_inserter(out), "{}        ({})\n", indent, sub.names.back());
    zsh_arguments(out, sub, paths, std::string(indent) + "        ");
    fmt::format_to(std::back_inserter(out), "{}        ;;\n", indent);
  }
  fmt::format_to(std::back_inserter(out), "{0}    esac\n{0}    ;;\n{0}esac\n", indent);
}

}  // namespace

std::string zsh_script(const Command& root, std::string_view bin_name) {
  std::vector<CommandPath> paths = command_paths(root);
  // ret starts at 1 and is set to 0 by an _arguments call that succeeds, so the function reports
  // whether anything matched. The -S option is passed only from zsh 5.2 on.
  std::string out = fmt::format(
      "#compdef {0}\n"
      "\n"
      "autoload -U is-at-least\n"
      "\n"
      "_{0}() {{\n"
      "    typeset -A opt_args\n"
      "    typeset -a _arguments_options\n"
      "    local ret=1\n"
      "\n"
      "    if is-at-least 5.2; then\n"
      "        _arguments_options=(-s -S -C)\n"
      "    else\n"
      "        _arguments_options=(-s -C)\n"
      "    fi\n"
      "\n"
      "    local context curcontext=\"$curcontext\" state line\n",
      bin_name);
  zsh_arguments(out, paths.front(), paths, "    ");
  out += "    return ret\n}\n";
  for (const CommandPath& path : paths) {
    const Command& command = *path.command;
    // The helpers defined here must cover exactly the commands for which zsh_arguments emits a
    // helper call, so both places use the same test.
    if (command.subcommands.empty() || command.is_help_subcommand) continue;
    std::string name = zsh_function_name(path.names);
    // The $+functions guard defines the helper only when no function of that name exists, so one
    // already loaded is kept.
    fmt::format_to(std::back_inserter(out),
                   "\n(( $+functions[{0}] )) ||\n{0}() {{\n    local commands; commands=(\n", name);
    for (const Command& sub : command.subcommands) {
      fmt::format_to(std::back_inserter(out), "'{}:{}' \\\n", zsh_described(sub.name),
                     zsh_described(sub.about));
    }
    fmt::format_to(std::back_inserter(out),
                   "    )\n    _describe -t commands '{} commands' commands \"$@\"\n}}\n",
                   sh_single(join(path.names, " ")));
  }
  // When zsh autoloads the file as the completion function, the function name is on top of
  // funcstack and it runs at once. When the file is sourced, it registers itself with compdef
  // instead.
  fmt::format_to(std::back_inserter(out),
                 "\nif [ \"$funcstack[1]\" = \"_{0}\" ]; then\n"
                 "    _{0} \"$@\"\n"
                 "else\n"
                 "    compdef _{0} {0}\n"
                 "fi\n",
                 bin_name);
  return out;
}

// ---- fish -----------------------------------------------------------------------------------

namespace {

// The fish condition that holds while completing directly below `path`.
std::string fish_condition(const CommandPath& path, const std::vector<CommandPath>& paths) {
  // The root's entries apply only until a subcommand has been typed.
  if (path.names.size() == 1) return "__fish_use_subcommand";
  std::string condition;
  // Starts at 1 to leave out the program name. For velin, cache, clean the condition requires both
  // cache and clean to have been seen.
  for (size_t i = 1; i < path.names.size(); ++i) {
    if (!condition.empty()) condition += "; and ";
    condition += "__fish_seen_subcommand_from " + path.names[i];
  }
  const Command& command = *path.command;
  if (!command.subcommands.empty() && !command.is_help_subcommand) {
    std::vector<std::string> subs;
    for (const Command& sub : command.subcommands) subs.push_back(sub.name);
    // Once one of the command's own subcommands is typed, its entries stop applying and the
    // child's take over.
    condition += "; and not __fish_seen_subcommand_from " + join(subs, " ");
  }
  return condition;
}

}  // namespace

// The fish script has no function or state: it is a flat list of complete lines, each guarded by
// the condition of its command.
std::string fish_script(const Command& root, std::string_view bin_name) {
  std::vector<CommandPath> paths = command_paths(root);
  std::string out;
  for (const CommandPath& path : paths) {
    const Command& command = *path.command;
    std::string condition = fish_condition(path, paths);
    for (const Arg& arg : command.args) {
      if (arg.is_positional()) continue;
      fmt::format_to(std::back_inserter(out), "complete -c {} -n \"{}\"", bin_name, condition);
      if (arg.short_name != 0) fmt::format_to(std::back_inserter(out), " -s {}", arg.short_name);
      if (!arg.long_name.empty()) fmt::format_to(std::back_inserter(out), " -l {}", arg.long_name);
      fmt::format_to(std::back_inserter(out), " -d '{}'", fish_single(completion_help(command, arg)));
      if (arg.takes_value()) {
        std::vector<std::string> values = possible_value_names(arg);
        // Known values are offered with file names turned off by -f. Every other option that takes
        // a value, whatever its hint, gets -F, which forces file completion.
        if (!values.empty()) {
          fmt::format_to(std::back_inserter(out), " -r -f -a \"{}\"", join(values, " "));
        } else {
          out += " -r -F";
        }
      }
      out += "\n";
    }
    for (const Arg& arg : command.args) {
      if (!arg.is_positional() || command.is_help_subcommand) continue;
      std::vector<std::string> values = possible_value_names(arg);
      if (values.empty()) continue;  // paths: fish offers files by itself
      fmt::format_to(std::back_inserter(out), "complete -c {} -n \"{}\" -f -a \"{}\"\n", bin_name,
                     condition, join(values, " "));
    }
    if (command.is_help_subcommand) {
      const Command* parent = parent_of(paths, path);
      if (parent == nullptr) continue;
      // The added "and not" lists all targets of the parent, so after one has been typed help
      // offers no further ones.
      for (const Command& sub : parent->subcommands) {
        if (sub.is_help_subcommand) continue;
        fmt::format_to(
            std::back_inserter(out),
            "complete -c {} -n \"{}; and not __fish_seen_subcommand_from {}\" -f -a \"{}\" -d '{}'\n",
            bin_name, condition, join(help_targets(*parent), " "), sub.name, fish_single(sub.about));
      }
      // Skips the loop below, so a help command's own children are not offered.
      continue;
    }
    for (const Command& sub : command.subcommands) {
      fmt::format_to(std::back_inserter(out), "complete -c {} -n \"{}\" -f -a \"{}\" -d '{}'\n", bin_name,
                     condition, sub.name, fish_single(sub.about));
    }
  }
  return out;
}

// ---- elvish ---------------------------------------------------------------------------------

std::string elvish_script(const Command& root, std::string_view bin_name) {
  // Each command becomes a map entry keyed by its names joined with ';', such as velin;cache. The
  // script builds the same key from the typed words up to the first option, leaving out the word
  // being completed. The key starts with bin_name, so that must equal the root's name.
  std::vector<CommandPath> paths = command_paths(root);
  std::string out = fmt::format(
      "\n"
      "use builtin;\n"
      "use str;\n"
      "\n"
      "set edit:completion:arg-completer[{0}] = {{|@words|\n"
      "    fn spaces {{|n|\n"
      "        builtin:repeat $n ' ' | str:join ''\n"
      "    }}\n"
      "    fn cand {{|text desc|\n"
      "        edit:complex-candidate $text &display=$text' '(spaces (- 14 (wcswidth $text)))$desc\n"
      "    }}\n"
      "    var command = '{0}'\n"
      "    for word $words[1..-1] {{\n"
      "        if (str:has-prefix $word '-') {{\n"
      "            break\n"
      "        }}\n"
      "        set command = $command';'$word\n"
      "    }}\n"
      "    var completions = [\n",
      bin_name);
  for (const CommandPath& path : paths) {
    const Command& command = *path.command;
    fmt::format_to(std::back_inserter(out), "        &'{}'= {{\n", doubled_single(join(path.names, ";")));
    for (const Arg& arg : command.args) {
      if (arg.is_positional()) continue;
      std::string help = doubled_single(completion_help(command, arg));
      if (arg.short_name != 0)
        fmt::format_to(std::back_inserter(out), "            cand -{} '{}'\n", arg.short_name, help);
      if (!arg.long_name.empty())
        fmt::format_to(std::back_inserter(out), "            cand --{} '{}'\n", arg.long_name, help);
    }
    for (const Arg& arg : command.args) {
      if (!arg.is_positional() || command.is_help_subcommand) continue;
      // An argument's values have no text of their own here, so each one shows the argument's
      // help.
      for (const std::string& value : possible_value_names(arg)) {
        fmt::format_to(std::back_inserter(out), "            cand {} '{}'\n", value,
                       doubled_single(arg.help));
      }
    }
    // For a help command the candidates come from its parent, and a missing parent gives none.
    const Command* listed = command.is_help_subcommand ? parent_of(paths, path) : &command;
    if (listed != nullptr) {
      for (const Command& sub : listed->subcommands) {
        // Only a help command leaves out help entries; an ordinary command still lists its help
        // subcommand.
        if (command.is_help_subcommand && sub.is_help_subcommand) continue;
        fmt::format_to(std::back_inserter(out), "            cand {} '{}'\n", sub.name,
                       doubled_single(sub.about));
      }
    }
    out += "        }\n";
  }
  out +=
      "    ]\n"
      "    $completions[$command]\n"
      "}\n";
  return out;
}

// ---- PowerShell -----------------------------------------------------------------------------

std::string powershell_script(const Command& root, std::string_view bin_name) {
  std::vector<CommandPath> paths = command_paths(root);
  // The script joins the typed words with ';' and stops at the first option, non-bareword element,
  // or element equal to the word being completed. For "velin cache cl" with the cursor on cl, the
  // key is velin;cache.
  std::string out = fmt::format(
      "\n"
      "using namespace System.Management.Automation\n"
      "using namespace System.Management.Automation.Language\n"
      "\n"
      "Register-ArgumentCompleter -Native -CommandName '{0}' -ScriptBlock {{\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "\n"
      "    $commandElements = $commandAst.CommandElements\n"
      "    $command = @(\n"
      "        '{0}'\n"
      "        for ($i = 1; $i -lt $commandElements.Count; $i++) {{\n"
      "            $element = $commandElements[$i]\n"
      "            if ($element -isnot [StringConstantExpressionAst] -or\n"
      "                $element.StringConstantType -ne [StringConstantType]::BareWord -or\n"
      "                $element.Value.StartsWith('-') -or\n"
      "                $element.Value -eq $wordToComplete) {{\n"
      "                break\n"
      "            }}\n"
      "            $element.Value\n"
      "        }}) -join ';'\n"
      "\n"
      "    $completions = @(switch ($command) {{\n",
      doubled_single(bin_name));
  for (const CommandPath& path : paths) {
    const Command& command = *path.command;
    // This label must have the same form as the key the script computes, so it joins the names
    // with ';' as well.
    fmt::format_to(std::back_inserter(out), "        '{}' {{\n", doubled_single(join(path.names, ";")));
    for (const Arg& arg : command.args) {
      if (arg.is_positional()) continue;
      std::string help = doubled_single(completion_help(command, arg));
      std::vector<std::string> spellings;
      // Each spelling becomes its own result, so an argument with a short and a long name appears
      // twice with the same help.
      if (arg.short_name != 0) spellings.push_back(std::string("-") + arg.short_name);
      if (!arg.long_name.empty()) spellings.push_back("--" + arg.long_name);
      for (const std::string& s : spellings) {
        fmt::format_to(std::back_inserter(out),
                       "            [CompletionResult]::new('{0}', '{0}', "
                       "[CompletionResultType]::ParameterName, '{1}')\n",
                       s, help);
      }
    }
    for (const Arg& arg : command.args) {
      if (!arg.is_positional() || command.is_help_subcommand) continue;
      for (const std::string& value : possible_value_names(arg)) {
        fmt::format_to(std::back_inserter(out),
                       "            [CompletionResult]::new('{0}', '{0}', "
                       "[CompletionResultType]::ParameterValue, '{1}')\n",
                       value, doubled_single(arg.help));
      }
    }
    const Command* listed = command.is_help_subcommand ? parent_of(paths, path) : &command;
    if (listed != nullptr) {
      for (const Command& sub : listed->subcommands) {
        if (command.is_help_subcommand && sub.is_help_subcommand) continue;
        fmt::format_to(std::back_inserter(out),
                       "            [CompletionResult]::new('{0}', '{0}', "
                       "[CompletionResultType]::ParameterValue, '{1}')\n",
                       sub.name, doubled_single(sub.about));
      }
    }
    // A PowerShell switch goes on testing later labels after a match, so the break ends it once
    // this command's results are out.
    out += "            break\n        }\n";
  }
  // Results are filtered by the typed prefix and then sorted by their list text, so the order in
  // which they were emitted above does not show.
  out +=
      "    })\n"
      "\n"
      "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n"
      "        Sort-Object -Property ListItemText\n"
      "}\n";
  return out;
}

}  // namespace velin::cli
