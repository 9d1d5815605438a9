// Golden case files: the fixtures every rule and formatter test is written in.
//
// A case file is plain text, stored byte-exact (`*.case -text`). Lines before the first
// section header are a free description. A section header is a line that starts with "=== "
// followed by the section name and optional flags:
//
//     Alignment stops at a trailing comment.
//     === path
//     pkg/module.pyi
//     === config
//     [rules.align-equals]
//     enabled = true
//     === input
//     x = 1
//     long_name = 2
//     === output
//     x         = 1
//     long_name = 2
//     === findings
//     1:1 align-equals: aligned assignment
//
// Sections, each at most once, in any order:
//   path      the file name the text is processed under (default "case.py"); one line
//   config    TOML text of the configuration (default: empty, i.e. the defaults)
//   select    the rules that run, one id per line, as `--select` names them; `default` alone
//             runs the default pipeline (default: whatever the runner's hooks choose; the rule
//             case runner picks the rule whose directory holds the case)
//   input     the source text (required)
//   output    the expected text after formatting; absent means "unchanged"
//   findings  the expected findings, one per line, as the test's formatter renders them;
//             absent means "none"
//
// A section's content is every byte between its header line and the next header (or the end
// of the file), so CRLF, tabs and trailing spaces survive. The flag `no-eol` on a header
// ("=== input no-eol") drops the final "\n" of the content, for texts that end without one.
// A header line is recognised with or without a trailing "\r".
//
// `check_golden_case` checks four things: the input formats to the output; the output is a
// fixed point (formatting it again changes nothing and finds the same findings); the findings
// match exactly; input and output both parse. With VELIN_UPDATE_GOLDEN=1 in the environment
// the runner rewrites the output and findings of failing cases in place, for review.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velin::testing {

struct GoldenCase {
  std::filesystem::path file;  // where it was read from; empty for an in-memory case
  std::string description;
  std::string path = "case.py";
  std::string config;
  std::optional<std::vector<std::string>> select;  // the `select` section's ids, when present
  std::string input;
  std::optional<std::string> output;
  std::vector<std::string> findings;
  bool has_findings_section = false;

  /// The text this case expects after formatting.
  const std::string& expected_output() const { return output ? *output : input; }
};

/// Parses a case file's text; fails on an unknown or repeated section, a missing input, or a
/// path section that is not one line.
Result<GoldenCase> parse_golden_case(std::string_view text);

/// The case as file text; `parse_golden_case(render_golden_case(c))` gives `c` back.
std::string render_golden_case(const GoldenCase& c);

/// Reads and parses one case file.
Result<GoldenCase> read_golden_case(const std::filesystem::path& file);

/// Every `*.case` file below `dir`, sorted by path.
std::vector<std::filesystem::path> golden_case_files(const std::filesystem::path& dir);

struct GoldenRun {
  std::string output;
  std::vector<std::string> findings;
};

struct GoldenHooks {
  /// Formats `text` under the case's path and config. An error fails the case.
  std::function<Result<GoldenRun>(const GoldenCase& c, std::string_view text)> run;
  /// Returns an error message when `text` does not parse as the case's kind of file, nothing
  /// when it does. Left empty, the parse checks are skipped.
  std::function<std::optional<std::string>(const GoldenCase& c, std::string_view text)> parse_error;
};

/// Runs the four checks as GoogleTest failures (non-fatal), tracing the case file.
void check_golden_case(const GoldenCase& c, const GoldenHooks& hooks);

/// Reads `file` and runs `check_golden_case` on it; a file that cannot be read or parsed fails.
void check_golden_file(const std::filesystem::path& file, const GoldenHooks& hooks);

}  // namespace velin::testing
