// The language server: one editor connection over standard input and output. It runs the
// documents an editor opens on the command line's road (`driver::process_source`, one document
// in, one outcome out: server/documents.h) and publishes their findings.
#pragma once

#include "rule_base/rule.h"
#include "server/handshake.h"
#include "server/message_loop.h"
#include "support/result.h"

namespace velin::server {

/// The server's waits and where its lines go.
struct ServerOptions {
  HandshakeOptions handshake;
  LoopOptions loop;
  ServerLog log;  // empty: standard error
  /// Builds the rules of the documents' pipelines (the program passes `rules::all::factory()`).
  rules::RuleFactory factory;
};

/// Serves the client at the other end of `connection`: the handshake, then the message loop
/// until the client exits, shuts down or goes away. Errors end the run with a chain of context
/// messages ("starting language-server handshake", ...); handler failures are only logged. The
/// connection is released on return, which lets the writer finish.
Result<void> run_server(Connection connection, const ServerOptions& options = {});

/// `velin server`: starts the transport over standard input and output, runs the server, and
/// joins the transport's threads. Success, or the error of the threads' join after three joins.
/// Where threads cannot be waited for (the server failed, or the reader did), the process
/// cannot unwind: the error chain is printed ("error: " lines; nothing for a broken pipe) and
/// the process ends with status 4 (0 for a broken pipe) without returning.
Result<void> run_stdio_server(rules::RuleFactory factory);

}  // namespace velin::server
