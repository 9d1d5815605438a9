// The command-line parser over a finalized `Command` tree, and its error values.
//
// Requests for help or the version come back as errors of their own kinds holding the text to
// print, so the caller has one place that prints and picks the exit code.
#pragma once

#include "support/utf8.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "support/check.h"
#include "support/expected.h"

namespace velin::cli {

enum class ParseErrorKind : uint8_t {
  kDisplayHelp,
  kDisplayHelpOnMissingArgumentOrSubcommand,
  kDisplayVersion,
  kInvalidValue,
  kInvalidUtf8,
  kUnknownArgument,
  kInvalidSubcommand,
  kMissingSubcommand,
  kMissingRequiredArgument,
  kArgumentConflict,
  kNoValueExpected,
};

/// A parse or usage error, or a help or version display, with its complete rendered text.
struct ParseError {
  ParseErrorKind kind;
  std::string text;

  /// True for help and version displays (exit code 0).
  bool is_display() const;
  /// True when the text belongs on stdout (help and version requests); false for errors and
  /// for help shown because a required subcommand is missing.
  bool to_stdout() const;
};

/// Everything one argument received.
struct ArgMatch {
  std::vector<Value> values;  // in command-line order, delimiter-split items one by one
  uint32_t occurrences = 0;   // 0: filled from the default
};

/// A successful parse: the subcommand chain and every argument's values.
struct Matches {
  std::vector<std::string> subcommands;  // below the root, outermost first
  std::map<std::string, ArgMatch, std::less<>> args;

  bool contains(std::string_view id) const { return args.find(id) != args.end(); }
  /// True when `id` appeared on the command line (not merely defaulted).
  bool given(std::string_view id) const;
  /// Every value of `id`; empty when absent.
  const std::vector<Value>& values(std::string_view id) const;

  /// The one value of `id` as `T` (an enumeration or a number-backed type). Fatal when absent
  /// or of another type: the definition and the read-back disagree.
  template <class T>
  T one(std::string_view id) const {
    const std::vector<Value>& v = values(id);
    VELIN_CHECK(v.size() == 1, "invariant: argument read back has exactly one value");
    VELIN_CHECK(v[0].type == value_type_of<T>(), "invariant: argument read back with its own type");
    return static_cast<T>(v[0].number);
  }
  bool flag(std::string_view id) const { return given(id); }
};

/// Parses `args` (without the program name) against the finalized `root`, whose usage lines
/// are shown under the name `bin_name`.
Expected<Matches, ParseError> parse_command_line(const Command& root, std::string_view bin_name,
                                                 std::span<const std::string> args);

/// A usage error about the whole program: "error: {message}", a blank line, the root's usage
/// line, a blank line and the hint to run with `--help`.
ParseError root_usage_error(const Command& root, std::string_view bin_name, ParseErrorKind kind,
                            std::string_view message);

/// Jaro similarity of two texts, in [0, 1].
double jaro_similarity(std::string_view a, std::string_view b);

/// The candidate most similar to `input` above the suggestion threshold, if any.
std::optional<std::string> closest_match(std::string_view input,
                                         const std::vector<std::string>& candidates);

/// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string lossy_utf8(std::string_view raw);
using ::velin::is_valid_utf8;

}  // namespace velin::cli
