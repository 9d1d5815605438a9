// The program entry: parse, validate, choose colour, dispatch, and turn the outcome into the
// exit code.
#pragma once

#include <cstdint>
#include <optional>

#include "cli/args.h"
#include "cli/exit_status.h"
#include "cli/parser.h"
#include "rule_base/rule.h"

namespace velin::cli {

/// Runs the whole program on `argv` and returns the process exit code. `check` and `format`
/// build their rules with `factory`; `velin` passes the program's own, a test binary its own.
int run_main(int argc, char** argv, rules::RuleFactory factory);

/// Prints a parse error or a help/version display (help and version to stdout, everything
/// else to stderr) and returns its exit code: 0 for displays, 4 otherwise.
uint8_t report_cli_parse_error(const ParseError& error);

/// Enforces the argument rules the parser cannot express, in order: a lone `-` among other
/// paths; `--diff` without text output; `--stdin-filename` without stdin mode. A lone `-`
/// switches stdin mode on and empties the path list. Returns the usage error of the first
/// violation.
std::optional<ParseError> apply_argument_rules(Cli& cli);

/// The exit code of a handler's outcome: its status, 0 silently for an error resting on a
/// broken pipe, otherwise 4 after printing the error chain.
uint8_t outcome_exit_code(const CommandOutcome& outcome);

}  // namespace velin::cli
