/*
 * Turns document notifications into a store of open texts and sends the findings for each text
 * back to the client. A handler decodes its params, changes the store and then calls
 * publish_diagnostics, which reads the text back from the store by URI, so the store must be
 * changed before publishing. Publishing and formatting share one KeptRun per document: current_run
 * checks it against the configuration resolved at that moment, publishing fills its findings and
 * diagnosis, and formatting uses that diagnosis up. A change of text empties those results but
 * keeps the compiled configuration, while a change of configuration replaces the whole run.
 */
#include "server/documents.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "driver/message_sink.h"
#include "driver/process_source.h"
#include "server/document_config.h"
#include "server/formatting.h"
#include "server/handshake.h"
#include "server/json_fields.h"
#include "source/source_context.h"

namespace velin::server {
namespace {

// Severity numbers of the protocol: 2 is a warning, 3 is information.
constexpr int kSeverityWarning = 2;
constexpr int kSeverityInformation = 3;

// Larger values stop at 4294967295 instead of wrapping: a plain cast would turn 4294967296 into 0.
uint32_t clamp_u32(size_t value) { return static_cast<uint32_t>(std::min<size_t>(value, UINT32_MAX)); }

Result<const Json*> text_document(const Json& params) {
  if (!params.is_object()) return Error::message("invalid type: expected the params object");
  return member(params, "", "textDocument", Shape::kObject, Presence::kRequired);
}

// Only the form of the URI is checked, not its scheme: "untitled:Untitled-1" passes, "/home/x.py"
// is an error.
Result<std::string> document_uri(const Json& document) {
  const Json* uri = VELIN_TRY(member(document, "textDocument", "uri", Shape::kString, Presence::kRequired));
  std::string text = uri->get<std::string>();
  if (!is_uri(text)) return Error::message(fmt::format("invalid URI `{}` at `textDocument.uri`", text));
  return text;
}

// Every field is decoded before the store is touched, so an error leaves it as it was. The
// languageId must be a string, but its value is not used: a document opened as "plaintext" is
// still checked as Python.
Result<void> did_open(Connection& connection, ServerState& state, const Json& params) {
  const Json* document = VELIN_TRY(text_document(params));
  std::string uri = VELIN_TRY(document_uri(*document));
  VELIN_TRY(member(*document, "textDocument", "languageId", Shape::kString, Presence::kRequired));
  const Json* version =
      VELIN_TRY(member(*document, "textDocument", "version", Shape::kInt32, Presence::kRequired));
  const Json* text =
      VELIN_TRY(member(*document, "textDocument", "text", Shape::kString, Presence::kRequired));
  // Opening a URI again replaces the whole entry, so the run kept for the earlier text goes with
  // it.
  state.documents.documents.insert_or_assign(uri,
                                             OpenDocument{text->get<std::string>(), version->get<int32_t>()});
  return publish_diagnostics(connection, state, uri);
}

Result<void> did_change(Connection& connection, ServerState& state, const Json& params) {
  const Json* document = VELIN_TRY(text_document(params));
  std::string uri = VELIN_TRY(document_uri(*document));
  const Json* version =
      VELIN_TRY(member(*document, "textDocument", "version", Shape::kInt32, Presence::kRequired));
  const Json* changes = VELIN_TRY(member(params, "", "contentChanges", Shape::kArray, Presence::kRequired));
  // Every change carries the whole text (full synchronisation): only the last one counts, and a
  // range, when a client sends one, is ignored. Every element is still checked for its text.
  std::optional<std::string> new_text;
  // With an empty array new_text stays unset, which below means "no new text" and not "empty
  // text". An error in a later element returns before the store is changed, even when earlier
  // elements were good.
  for (const Json& change : *changes) {
    if (!change.is_object()) return Error::message("invalid type at `contentChanges`: expected an object");
    const Json* text =
        VELIN_TRY(member(change, "contentChanges", "text", Shape::kString, Presence::kRequired));
    new_text = text->get<std::string>();
  }
  auto& documents = state.documents.documents;
  if (auto open = documents.find(uri); open != documents.end()) {
    // An identical text leaves the kept results alone, so the publication below can send the same
    // findings without another check.
    if (new_text && *new_text != open->second.text) {
      open->second.text = std::move(*new_text);
      // The configuration stays for the next run to compare; what ran over the old text goes.
      if (open->second.kept) {
        // All three were computed from the old text. One left in place would be taken as current,
        // because current_run compares only configurations and never texts.
        open->second.kept->diagnosed.reset();
        open->second.kept->formatted.reset();
        open->second.kept->published.reset();
      }
    }
    // The version moves even when the text does not, so that the publication carries the number
    // the client sent last.
    open->second.version = version->get<int32_t>();
  } else if (new_text) {
    // A change for a document that is not open opens it. Without a text nothing is stored, and the
    // publication is an empty list without a version.
    documents.emplace(uri, OpenDocument{std::move(*new_text), version->get<int32_t>()});
  }
  return publish_diagnostics(connection, state, uri);
}

Result<void> did_close(Connection& connection, ServerState& state, const Json& params) {
  const Json* document = VELIN_TRY(text_document(params));
  std::string uri = VELIN_TRY(document_uri(*document));
  // Erased first, so that publish_diagnostics finds no document and sends the empty list that
  // clears the findings in the editor.
  state.documents.documents.erase(uri);
  return publish_diagnostics(connection, state, uri);
}

Result<void> did_change_watched_files(Connection& connection, ServerState& state, const Json& params) {
  if (!params.is_object()) return Error::message("invalid type: expected the params object");
  VELIN_TRY(member(params, "", "changes", Shape::kArray, Presence::kRequired));
  // The discovery outcomes must go before anything is published, or current_run would resolve the
  // old configuration again. What the changes list holds is not looked at, so an empty one has the
  // same effect.
  state.discovery.entries.clear();
  std::vector<std::string> uris;
  uris.reserve(state.documents.documents.size());
  // The URIs are copied so that no iterator into the store is held while publishing. The first
  // failed send ends the loop below.
  for (const auto& [uri, document] : state.documents.documents) uris.push_back(uri);
  for (const std::string& uri : uris) VELIN_TRY(publish_diagnostics(connection, state, uri));
  return ok();
}

// The per-file messages of a document's run, which the server does not pass on.
class DroppedMessages final : public driver::MessageSink {
 public:
  void write_line(std::string_view) override {}
};

// Appends the protocol position of byte `offset`, as `lsp_position` gives it, as JSON text.
void append_position(const source::LineIndex& index, std::string_view text, uint32_t offset,
                     PositionEncoding encoding, std::string& out) {
  // The index counts lines and characters from one, the protocol from zero: the comma at byte 10
  // of "x = f(a, b,)" is character 11 here and is written as 10.
  const source::LinePosition at = index.position(text, offset, encoding);
  out += "{\"character\":";
  out += std::to_string(clamp_u32(at.character - 1));
  out += ",\"line\":";
  out += std::to_string(clamp_u32(at.line - 1));
  out += '}';
}

// Appends `finding` as a protocol Diagnostic in JSON text, its members in key order.
void append_diagnostic(const diagnostics::Diagnostic& finding, const source::SourceFile& source,
                       PositionEncoding encoding, std::string& out) {
  out += "{\"code\":";
  // Rule ids and messages go through append_json_string, which writes them as JSON strings. The
  // other parts are fixed text or numbers and are appended as they are.
  append_json_string(rules::rule_id_text(finding.rule), out);
  out += ",\"message\":";
  append_json_string(finding.message, out);
  out += ",\"range\":{\"end\":";
  append_position(source.line_index, source.text, finding.range.end, encoding, out);
  out += ",\"start\":";
  append_position(source.line_index, source.text, finding.range.start, encoding, out);
  out += "},\"severity\":";
  out += std::to_string(finding.severity == diagnostics::Severity::kLint ? kSeverityWarning
                                                                         : kSeverityInformation);
  out += ",\"source\":\"velin\"}";
}

}  // namespace

Json lsp_position(const source::LineIndex& index, std::string_view text, uint32_t offset,
                  PositionEncoding encoding) {
  const source::LinePosition at = index.position(text, offset, encoding);
  return Json{{"line", clamp_u32(at.line - 1)}, {"character", clamp_u32(at.character - 1)}};
}

KeptRun& current_run(ServerState& state, std::string_view uri, OpenDocument& document) {
  // Resolved on every call, so a formatting request also notices a configuration that changed
  // since the last publication.
  config::Config config = resolve_document_config(state.discovery, uri, document.text, state.log);
  if (!document.kept || document.kept->config != config) {
    // Compiled before the move below, which empties config. The returned reference should not be
    // held across another call for the same document, since that may replace the run.
    auto compiled = std::make_shared<const driver::CompiledConfig>(
        driver::compile_config(config, {}, {}, false, state.factory));
    document.kept =
        std::make_shared<KeptRun>(KeptRun{.config = std::move(config), .compiled = std::move(compiled)});
  }
  return *document.kept;
}

driver::DiagnosedFormat& formatted_document(ServerState& state, std::string_view uri,
                                            OpenDocument& document) {
  KeptRun& run = current_run(state, uri, document);
  if (!run.formatted) {
    DroppedMessages messages;
    if (run.diagnosed) {
      // The diagnosis is moved out, and reset because a moved-from optional still counts as set: a
      // later call would otherwise go on from an emptied one.
      driver::DiagnosedSource diagnosed = std::move(*run.diagnosed);
      run.diagnosed.reset();
      run.formatted = driver::format_diagnosed(std::move(diagnosed), *run.compiled, messages);
    } else {
      // Reached, for example, when the configuration changed after the publication: current_run
      // has then made a new run without a diagnosis, and the text is processed from the start.
      run.formatted = driver::DiagnosedFormat{
          .outcome = driver::process_source(document.text, document_source_name(uri),
                                            source::SourceKind::kPython, *run.compiled,
                                            driver::RunMode{driver::RunMode::Kind::kWriteText}, messages)};
    }
  }
  return *run.formatted;
}

// The params are written as JSON text as they are made: a document may have tens of thousands
// of findings.
Result<void> publish_diagnostics(Connection& connection, ServerState& state, const std::string& uri) {
  std::string params = "{\"diagnostics\":[";
  // Stays unset for a document that is not open, and the version member is then left out.
  std::optional<int32_t> version;
  auto open = state.documents.documents.find(uri);
  if (open != state.documents.documents.end()) {
    OpenDocument& document = open->second;
    version = document.version;
    KeptRun& run = current_run(state, uri, document);
    // The same text under the same configuration has the same findings: a republication (a
    // watched file changed, a change left the text as it was) sends them again as they were.
    if (!run.published) {
      // A formatting request may have reached a new run before any publication did. Its result is
      // dropped here, and the next request can go on from the diagnosis this check leaves in
      // run.diagnosed.
      run.formatted.reset();
      DroppedMessages messages;
      outcome::FileOutcome checked = driver::check_python_source(document.text, document_source_name(uri),
                                                                 *run.compiled, messages, run.diagnosed);
      // Set before the outcome is looked at, so a text that does not parse keeps an empty list and
      // is not checked again until the text or the configuration changes.
      std::string& list = run.published.emplace();
      // A document that does not parse publishes no findings.
      if (const auto* processed = std::get_if<outcome::Processed>(&checked)) {
        // About what a finding takes written, so that a list of thousands grows seldom.
        constexpr size_t kWrittenFinding = 192;
        // A thousand findings reserve 192000 bytes at once.
        list.reserve(processed->diagnostics.size() * kWrittenFinding);
        bool first = true;
        for (const diagnostics::Diagnostic& finding : processed->diagnostics) {
          if (!first) list += ',';
          first = false;
          append_diagnostic(finding, *processed->source, state.encoding, list);
        }
      }
    }
    // The kept list has neither brackets nor version, so it can be sent again under a newer
    // version. Its positions are already counted in state.encoding, so it relies on that encoding
    // staying the same.
    params += *run.published;
  }
  params += "],\"uri\":";
  append_json_string(uri, params);
  if (version) {
    params += ",\"version\":";
    params += std::to_string(*version);
  }
  params += '}';
  return send_in_order(
      connection, state,
      Notification{.method = "textDocument/publishDiagnostics", .params_text = std::move(params)});
}

Result<void> handle_document_notification(Connection& connection, ServerState& state,
                                          const Notification& notification) {
  const std::string& method = notification.method;
  if (method == "textDocument/didOpen") return did_open(connection, state, notification.params);
  if (method == "textDocument/didChange") return did_change(connection, state, notification.params);
  if (method == "textDocument/didClose") return did_close(connection, state, notification.params);
  if (method == "workspace/didChangeWatchedFiles")
    return did_change_watched_files(connection, state, notification.params);
  // Other notifications, such as textDocument/didSave, change nothing and send nothing.
  return ok();
}

}  // namespace velin::server
