// One handler per subcommand. The entry parses, validates and prepares the writers, then
// calls exactly one of these and turns its outcome into the exit code.
#pragma once

#include "cli/args.h"
#include "cli/color_writer.h"
#include "cli/exit_status.h"
#include "rule_base/rule.h"

namespace velin::cli {

/// What `check` and `format` receive besides their arguments.
struct RunIo {
  ColorWriter& out;
  ColorWriter& err;
  bool stdout_color;
  bool stdout_is_console;
  bool stderr_color;
  bool verbose;
  /// What builds every rule of the run.
  rules::RuleFactory factory;
};

CommandOutcome run_cache(CacheAction action, ColorWriter& out);
CommandOutcome run_check(const CheckArgs& args, const RunIo& io);
CommandOutcome run_completions(CompletionShell shell, ColorWriter& out);
CommandOutcome run_format(const FormatArgs& args, const RunIo& io);
CommandOutcome run_rules(RulesFormat format, ColorWriter& out);
CommandOutcome run_schema(ColorWriter& out);
/// Runs without writers: the server owns stdin and stdout.
CommandOutcome run_server(const ServerArgs& args, rules::RuleFactory factory);

}  // namespace velin::cli
