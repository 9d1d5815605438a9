// The language server: one editor connection over standard input and output. It serves the
// documents an editor opens through the driver (one document in, one outcome out) and publishes
// their findings as the reports see them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/compiled_config.h"
#include "driver/message_sink.h"
#include "outcome/outcome.h"
#include "rules/rule/rule.h"
#include "report/emitter.h"
#include "server/handshake.h"
#include "server/message_loop.h"
#include "source/source_kind.h"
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

/// The check of one open document's `text` under `compiled`, as `check` would report it. The
/// document's messages go to `messages`, which the server hands to its client (never to stderr).
[[nodiscard]] outcome::FileOutcome check_document(std::string text, std::string_view name, source::SourceKind kind,
                                                  const driver::CompiledConfig& compiled,
                                                  driver::MessageSink& messages);

/// What to publish for a checked document: the report item of its outcome (pointing into it), or
/// none when the document failed and its message is all there is.
std::optional<report::ReportItem> published_item(const outcome::FileOutcome& checked);

}  // namespace velin::server
