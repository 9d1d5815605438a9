#include "cli/entry.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/color_writer.h"
#include "cli/handlers.h"
#include "support/error_output.h"

namespace velin::cli {
namespace {

constexpr uint8_t kUsageErrorCode = exit_code(ExitStatus::kConfigError);

// The stack of every thread the program starts, the one that runs the command included, whatever
// `ulimit -s` says (glibc would give a thread the soft limit, and 2 MiB where it is unlimited).
// The walks over a syntax tree recurse once per level, down to `syntax::kMaxTreeDepth` levels;
// only the pages a thread touches are ever committed.
constexpr size_t kThreadStackBytes = size_t{16} << 20;

void set_thread_stack_size() {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return;
  if (::pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0) ::pthread_setattr_default_np(&attr);
  ::pthread_attr_destroy(&attr);
}

// Runs `command` on a thread of its own, with the stack above; on this thread if the system
// refuses one.
template <typename Command>
int run_on_thread(const Command& command) {
  int code = kUsageErrorCode;
  try {
    std::thread([&] { code = command(); }).join();
  } catch (const std::system_error&) {
    code = command();
  }
  return code;
}

ParseError usage_error(ParseErrorKind kind, std::string_view message) {
  return root_usage_error(cli_command_for_errors(), kProgramName, kind, message);
}

// Rules 1 and 3 for the run options and paths of `check` or `format`.
std::optional<ParseError> check_paths(RunArgs& run, std::vector<std::filesystem::path>& paths) {
  for (const std::filesystem::path& path : paths) {
    if (path.native() != "-") continue;
    if (paths.size() > 1) {
      return usage_error(ParseErrorKind::kArgumentConflict, "`-` cannot appear alongside other paths");
    }
    run.stdin = true;
    paths.clear();
    break;
  }
  return std::nullopt;
}

std::optional<ParseError> check_stdin_filename(const RunArgs& run) {
  if (run.stdin_filename && !run.stdin) {
    return usage_error(ParseErrorKind::kArgumentConflict,
                       "`--stdin-filename` requires `--stdin` or the `-` positional");
  }
  return std::nullopt;
}

CommandOutcome dispatch(const Cli& cli, rules::RuleFactory factory) {
  ColorWriter out(ColorWriter::Stream::kStdout, decide_color(cli.color, stdout_is_console(), process_env));
  ColorWriter err(ColorWriter::Stream::kStderr, decide_color(cli.color, stderr_is_console(), process_env));
  RunIo io{.out = out,
           .err = err,
           .stdout_color = out.color(),
           .stdout_is_console = stdout_is_console(),
           .stderr_color = err.color(),
           .verbose = cli.verbose,
           .factory = factory};
  std::lock_guard guard(stdout_lock());
  CommandOutcome outcome = std::visit(
      [&](const auto& args) -> CommandOutcome {
        using T = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<T, CacheArgs>) {
          return run_cache(args.action, out);
        } else if constexpr (std::is_same_v<T, CheckArgs>) {
          return run_check(args, io);
        } else if constexpr (std::is_same_v<T, CompletionsArgs>) {
          return run_completions(args.shell, out);
        } else if constexpr (std::is_same_v<T, FormatArgs>) {
          return run_format(args, io);
        } else if constexpr (std::is_same_v<T, RulesArgs>) {
          return run_rules(args.output_format, out);
        } else if constexpr (std::is_same_v<T, SchemaArgs>) {
          return run_schema(out);
        } else {
          static_assert(std::is_same_v<T, ServerArgs>);
          VELIN_UNREACHABLE("invariant: the server runs without writers");
        }
      },
      cli.command);
  if (outcome.ok()) {
    // Output a handler left buffered still belongs to the command; losing it is a failure.
    Result<void> flushed = out.flush();
    if (!flushed.ok()) return std::move(flushed).error();
  }
  return outcome;
}

}  // namespace

uint8_t report_cli_parse_error(const ParseError& error) {
  if (error.to_stdout()) {
    ColorWriter out(ColorWriter::Stream::kStdout, false);
    (void)out.write(error.text);
    (void)out.flush();
  } else {
    write_stderr(error.text);
  }
  return error.is_display() ? 0 : kUsageErrorCode;
}

std::optional<ParseError> apply_argument_rules(Cli& cli) {
  if (auto* check = std::get_if<CheckArgs>(&cli.command)) {
    if (auto error = check_paths(check->run, check->paths)) return error;
    return check_stdin_filename(check->run);
  }
  if (auto* format = std::get_if<FormatArgs>(&cli.command)) {
    if (auto error = check_paths(format->run, format->paths)) return error;
    if (format->diff && format->run.output_format != OutputFormat::kText) {
      return usage_error(ParseErrorKind::kInvalidValue, "`--diff` requires `--output-format text`");
    }
    return check_stdin_filename(format->run);
  }
  return std::nullopt;
}

uint8_t outcome_exit_code(const CommandOutcome& outcome) {
  if (outcome.ok()) return exit_code(outcome.value());
  if (outcome.error().is_broken_pipe()) return 0;
  print_error_chain(outcome.error());
  return kUsageErrorCode;
}

int run_main(int argc, char** argv, rules::RuleFactory factory) {
  // A reader that goes away makes writes fail with EPIPE instead of killing the process, so a
  // broken pipe travels as an error value and ends the run silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  Expected<Cli, ParseError> parsed = parse_cli(args);
  if (!parsed.ok()) return report_cli_parse_error(parsed.error());
  Cli cli = std::move(parsed).value();
  if (std::optional<ParseError> error = apply_argument_rules(cli)) return report_cli_parse_error(*error);
  set_thread_stack_size();
  return run_on_thread([&] {
    if (const auto* server = std::get_if<ServerArgs>(&cli.command))
      return outcome_exit_code(run_server(*server, factory));
    return outcome_exit_code(dispatch(cli, factory));
  });
}

}  // namespace velin::cli
