#include "server/server.h"

#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

#include "support/check.h"
#include "support/error_output.h"

namespace velin::server {

namespace {

void log_to_stderr(std::string_view line) {
  std::string text(line);
  text += '\n';
  write_stderr(text);
}

// Ends the process with `error`'s outcome, as the program entry would, without destroying the
// transport: its threads may be blocked in a read and cannot be joined.
[[noreturn]] void end_process(const Error& error) {
  const bool broken_pipe = error.is_broken_pipe();
  if (!broken_pipe) print_error_chain(error);
  std::fflush(stderr);
  ::_exit(broken_pipe ? 0 : 4);
}

}  // namespace

Result<void> run_server(Connection connection, const ServerOptions& options) {
  const ServerLog log = options.log ? options.log : ServerLog(log_to_stderr);
  ServerState state = VELIN_TRY(run_handshake(connection, options.handshake, log));
  VELIN_CHECK(static_cast<bool>(options.factory), "the server is given the factory of its rules");
  state.factory = options.factory;
  state.log = log;
  run_message_loop(connection, state, options.loop, log);
  return ok();
}

Result<void> run_stdio_server(rules::RuleFactory factory) {
  lsp::FdTransport transport(STDIN_FILENO, STDOUT_FILENO);
  if (Result<void> served = run_server(transport.take_connection(), ServerOptions{.factory = factory});
      !served.ok()) {
    // A server that lost its client because the reader failed reports the reader's error: the
    // lost connection is only its consequence.
    if (std::optional<Error> reader = transport.reader_failure())
      end_process(reader->context("joining server I/O threads"));
    end_process(served.error());
  }
  Result<void> joined = transport.join();
  if (!transport.all_joined()) end_process(joined.error());
  return joined;
}

}  // namespace velin::server
