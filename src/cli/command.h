// The declarative command-line model: one tree of commands and arguments that drives parsing,
// help, usage lines, error messages and completion scripts alike.
//
// A definition is built as plain values (`Command`, `Arg`, `ValueParser`) and then passed
// through `finalize_command`, which copies global options into every subcommand, adds the
// help and version options and the `help` subcommand. Everything downstream reads only the
// finalized rows, so the parser, the help renderer and the completion generators can never
// disagree about what a command accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"

namespace velin::cli {

/// One value of a fixed value set: the name users type and an optional help text.
struct PossibleValue {
  std::string name;
  std::string help;
};

/// The identity of a parsed value's type; reading a value back as another type is fatal.
using ValueType = const void*;

/// The unique `ValueType` of `T`.
template <class T>
ValueType value_type_of() {
  static const char tag = 0;
  return &tag;
}

/// A parsed argument value: its type, a number (an enumeration value or a rule position) and
/// the text it was parsed from (the path itself for paths).
struct Value {
  ValueType type = nullptr;
  uint32_t number = 0;
  std::string text;
};

/// Why a value parser rejected a raw value. `value` is the raw value, converted lossily to
/// text when it was not valid UTF-8.
struct ValueError {
  enum class Kind : uint8_t { kInvalidValue, kInvalidUtf8 };
  Kind kind = Kind::kInvalidValue;
  std::string value;
};

/// What completion scripts offer for a value without a fixed value set.
enum class ValueHint : uint8_t { kNone, kAnyPath };

/// Turns one raw argument into a typed `Value`. `possible_values` lists the accepted names in
/// the order users see them; it is empty for free-form values (paths).
struct ValueParser {
  ValueType type = nullptr;
  std::vector<PossibleValue> possible_values;
  ValueHint hint = ValueHint::kNone;
  std::function<Expected<Value, ValueError>(std::string_view raw)> parse;
};

enum class ArgAction : uint8_t {
  kSetTrue,  // a flag: present or not
  kSet,      // one value, at most once
  kAppend,   // values of every occurrence, in order (positionals: every remaining value)
  kHelp,     // -h / --help
  kVersion,  // -V / --version
};

struct Arg {
  std::string id;          // the key in the parse result ("color", "paths")
  char short_name = 0;     // 0: none
  std::string long_name;   // without dashes; empty together with short_name: a positional
  std::string value_name;  // "WHEN"; for positionals the displayed name ("PATH")
  std::string help;
  ArgAction action = ArgAction::kSetTrue;
  std::optional<ValueParser> value_parser;  // present exactly for kSet and kAppend
  std::optional<std::string> default_value;  // parsed through value_parser when absent
  bool required = false;
  char value_delimiter = 0;  // 0: none; otherwise each occurrence is split at it
  bool global = false;       // accepted at any depth below the command that defines it
  std::vector<std::string> conflicts_with;  // ids of arguments it cannot be given with

  bool is_positional() const { return short_name == 0 && long_name.empty(); }
  bool takes_value() const { return action == ArgAction::kSet || action == ArgAction::kAppend; }
};

struct Command {
  std::string name;
  std::string version;          // empty: none
  std::string about;
  std::string long_about;       // shown by the long help in place of `about`; empty: `about`
  std::string after_long_help;  // shown by the long help only
  std::vector<Arg> args;
  std::vector<Command> subcommands;
  bool subcommand_required = false;
  bool help_when_empty = false;    // no arguments at all: show the help instead of an error
  bool propagate_version = false;  // every subcommand accepts -V / --version too
  bool is_help_subcommand = false;

  const Command* find_subcommand(std::string_view name) const;
  const Arg* find_long(std::string_view name) const;
  const Arg* find_short(char name) const;
  const Arg* find_id(std::string_view id) const;
};

/// Completes a definition in place: propagates version settings and global arguments into
/// every subcommand, appends -h/--help and (where a version applies) -V/--version to every
/// command, and adds a `help` subcommand to every command that has subcommands.
void finalize_command(Command& root);

/// True when the command's long help differs from its short help: it has a long about or
/// after-help text, or an argument whose possible values carry help texts.
bool uses_long_help(const Command& command);

/// The help text of a -h/--help argument of `command`, as the short (`long_form` false) or the
/// long help shows it.
std::string help_flag_text(const Command& command, bool long_form);

/// "--long <NAME>", "-s" or "<NAME>"/"[NAME]..." — the form error messages quote.
std::string arg_display(const Arg& arg);

}  // namespace velin::cli
