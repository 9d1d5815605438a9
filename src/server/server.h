// The language server: serves the documents an editor opens through the driver (one document in,
// one outcome out) and publishes their findings as the reports see them. The protocol loop over
// standard input and output is not built yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/compiled_config.h"
#include "driver/message_sink.h"
#include "outcome/outcome.h"
#include "report/emitter.h"
#include "source/source_kind.h"
#include "support/result.h"

namespace velin::server {

/// Serves a client over standard input and output until it exits. Not built yet: fails with
/// "`velin server` is not built yet".
Result<void> run_stdio_server();

/// The check of one open document's `text` under `compiled`, as `check` would report it. The
/// document's messages go to `messages`, which the server hands to its client (never to stderr).
[[nodiscard]] outcome::FileOutcome check_document(std::string text, std::string_view name, source::SourceKind kind,
                                                  const driver::CompiledConfig& compiled,
                                                  driver::MessageSink& messages);

/// What to publish for a checked document: the report item of its outcome (pointing into it), or
/// none when the document failed and its message is all there is.
std::optional<report::ReportItem> published_item(const outcome::FileOutcome& checked);

}  // namespace velin::server
