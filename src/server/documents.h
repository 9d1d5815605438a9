// The editor's open documents and the diagnostics published for them: the server keeps its own
// copy of every open text (formatting and linting work on the unsaved text) and republishes a
// document's findings after every change to it or to a configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/compiled_config.h"
#include "driver/run_mode.h"
#include "outcome/outcome.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "source/line_index.h"
#include "support/result.h"

namespace velin::server {

/// The protocol position of byte `offset` of `text` (indexed by `index`): zero-based line and
/// character, the character counted in `encoding`'s units, each clamped to 4294967295.
Json lsp_position(const source::LineIndex& index, std::string_view text, uint32_t offset, PositionEncoding encoding);

/// One open document on the command line's road: its configuration (`resolve_document_config`)
/// compiled as a run compiles one, and `text` processed by `driver::process_source` in `mode`
/// under `document_source_name(uri)`, as `velin check -` or `velin format -` would process the
/// editor's buffer. The per-file messages (a parse error) are not passed on: the client sees the
/// document's state in what is published or answered.
struct DocumentRun {
  driver::CompiledConfig compiled;
  outcome::FileOutcome outcome;
};
DocumentRun run_document(ServerState& state, std::string_view uri, const std::string& text,
                         driver::RunMode mode);

/// Sends textDocument/publishDiagnostics for `uri`: the findings of the report pass over the
/// stored text under the document's configuration (`run_document` in `check` mode), with the
/// stored version; an empty list
/// without a version when the document is not open, and an empty list with the version when its
/// text does not parse. Fails only when the message cannot be sent.
Result<void> publish_diagnostics(Connection& connection, ServerState& state, const std::string& uri);

/// didOpen, didChange, didClose and workspace/didChangeWatchedFiles: the store is changed first,
/// then the document (every open document for a watched file) is published. Params that do not
/// decode as the method's record are the error, with nothing changed. Other methods are ignored.
Result<void> handle_document_notification(Connection& connection, ServerState& state,
                                          const Notification& notification);

}  // namespace velin::server
