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
Json lsp_position(const source::LineIndex& index, std::string_view text, uint32_t offset,
                  PositionEncoding encoding);

/// The run kept for the open `document` at `uri`, under its configuration as resolved now
/// (`resolve_document_config`): the kept one when it ran under the same configuration, else a new
/// one, the configuration compiled as a run compiles one, that replaces it.
KeptRun& current_run(ServerState& state, std::string_view uri, OpenDocument& document);

/// The `WriteText` outcome of the open `document` at `uri`: what `velin format -` gives for the
/// editor's buffer under `document_source_name(uri)`. Computed once per text and configuration,
/// going on from the diagnosis its publication made when there is one; its second run may still
/// be due (`second_run`, for `driver::make_second_run`). The per-file messages (a parse error)
/// are not passed on: the client sees the document's state in what is answered.
driver::DiagnosedFormat& formatted_document(ServerState& state, std::string_view uri, OpenDocument& document);

/// Sends textDocument/publishDiagnostics for `uri`: the findings of the report pass over the
/// stored text under the document's configuration (`process_source` in `check` mode, the model it
/// diagnosed kept for a formatting request of the same text; the run kept for that text and
/// configuration when there is one publishes what it found), with the stored version; an empty
/// list without a version when the document is not open, and an empty list with the version when
/// its text does not parse. Fails only when the message cannot be sent.
Result<void> publish_diagnostics(Connection& connection, ServerState& state, const std::string& uri);

/// didOpen, didChange, didClose and workspace/didChangeWatchedFiles: the store is changed first,
/// then the document (every open document for a watched file) is published. Params that do not
/// decode as the method's record are the error, with nothing changed. Other methods are ignored.
Result<void> handle_document_notification(Connection& connection, ServerState& state,
                                          const Notification& notification);

}  // namespace velin::server
