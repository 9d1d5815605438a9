/*
 * Takes a fresh connection from its first message to the state the message loop starts with.
 * `run_handshake` sets the order: receive the initialize request, decode its params, choose a
 * position encoding, answer, wait for the initialized notification, and only then register the
 * file watch. The decoding helpers read the params through `member`, which returns pointers into
 * the JSON, so the params must stay alive while they run. Failures travel up as `Result` values,
 * and `run_handshake` adds the stage that failed. The sending helper also serves the formatting
 * code.
 */
#include "server/handshake.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "config/notices.h"
#include "server/json_fields.h"
#include "support/version.h"

namespace velin::server {
namespace {

// Validates without keeping anything. An absent member and an explicit null both pass; otherwise
// the first bad entry ends the check, and its index goes into the error path: a second folder
// without a name is reported as `workspaceFolders[1].name`.
Result<void> check_workspace_folders(const Json& params) {
  const Json* folders = VELIN_TRY(member(params, "", "workspaceFolders", Shape::kArrayOrNull));
  if (!folders || folders->is_null()) return ok();
  for (size_t i = 0; i < folders->size(); ++i) {
    const std::string path = fmt::format("workspaceFolders[{}]", i);
    const Json& folder = (*folders)[i];
    // An array element has no key for `member` to look up, so its type is tested here, before
    // `member` searches it as an object.
    if (!folder.is_object())
      return Error::message(fmt::format("invalid type at `{}`: expected an object", path));
    VELIN_TRY(member(folder, path, "uri", Shape::kString, Presence::kRequired));
    VELIN_TRY(member(folder, path, "name", Shape::kString, Presence::kRequired));
  }
  return ok();
}

// Absent is accepted, but an explicit null is not, because the shape asked for is a plain string.
// The comparison is exact, so "Off" is an error.
Result<void> check_trace(const Json& params) {
  const Json* trace = VELIN_TRY(member(params, "", "trace", Shape::kString));
  if (trace && *trace != "off" && *trace != "messages" && *trace != "verbose") {
    return Error::message("invalid value at `trace`: expected \"off\", \"messages\" or \"verbose\"");
  }
  return ok();
}

// An empty optional means the client gave no list, which is different from an empty array,
// returned as an empty vector. A null `positionEncodings` is neither: it fails the array test and
// ends in the error.
Result<std::optional<std::vector<std::string>>> read_position_encodings(const Json& capabilities) {
  const Json* general = VELIN_TRY(member(capabilities, "capabilities", "general", Shape::kObject));
  if (!general) return std::optional<std::vector<std::string>>();
  auto it = general->find("positionEncodings");
  if (it == general->end()) return std::optional<std::vector<std::string>>();
  std::vector<std::string> encodings;
  if (it->is_array()) {
    for (const Json& entry : *it) {
      // Stopping early leaves `encodings` shorter than the array, and the size comparison below
      // turns that into the error. For ["utf-8", 7] the sizes are 1 and 2.
      if (!entry.is_string()) break;
      encodings.push_back(entry.get<std::string>());
    }
    if (encodings.size() == it->size()) return std::optional(std::move(encodings));
  }
  return Error::message(
      "invalid type at `capabilities.general.positionEncodings`: expected an array of strings");
}

// Each missing level of the nesting means false, while a level of the wrong type is an error that
// fails the whole decode.
Result<bool> read_watch_registration(const Json& capabilities) {
  const Json* workspace = VELIN_TRY(member(capabilities, "capabilities", "workspace", Shape::kObject));
  if (!workspace) return false;
  const Json* watched = VELIN_TRY(
      member(*workspace, "capabilities.workspace", "didChangeWatchedFiles", Shape::kObject));
  if (!watched) return false;
  const Json* dynamic = VELIN_TRY(member(*watched, "capabilities.workspace.didChangeWatchedFiles",
                                         "dynamicRegistration", Shape::kBool));
  return dynamic && dynamic->get<bool>();
}

Result<bool> read_show_document(const Json& capabilities) {
  const Json* window = VELIN_TRY(member(capabilities, "capabilities", "window", Shape::kObject));
  if (!window) return false;
  const Json* show = VELIN_TRY(member(*window, "capabilities.window", "showDocument", Shape::kObject));
  if (!show) return false;
  // Required once `showDocument` is present: an empty object there is an error, although leaving
  // out `showDocument` gives false. Being required also means the pointer is not null on success,
  // so it is dereferenced without a test.
  const Json* support = VELIN_TRY(
      member(*show, "capabilities.window.showDocument", "support", Shape::kBool, Presence::kRequired));
  return support->get<bool>();
}

// Loops until an initialize request arrives, the channel disconnects or a message ends the wait. A
// timeout merely starts another poll, so there is no overall deadline. Malformed messages and
// other requests are answered and the wait goes on.
Result<Request> wait_for_initialize(Connection& connection, const HandshakeOptions& options,
                                    const std::function<void(std::string_view)>& log) {
  while (true) {
    Received<Incoming> got = connection.receiver.receive_for(options.initialize_poll);
    if (got.status == ReceiveStatus::kTimedOut) continue;
    if (got.status == ReceiveStatus::kDisconnected) return Error::message("disconnected channel");
    if (const auto* malformed = std::get_if<MalformedMessage>(&*got.message)) {
      answer_malformed(connection, *malformed, log);
      continue;
    }
    Message& message = std::get<Message>(*got.message);
    if (auto* request = std::get_if<Request>(&message)) {
      if (request->method == "initialize") return std::move(*request);
      // The transport's own answer: a client that cannot hear it is found out by the next receive.
      (void)connection.sender.send(
          error_response(request->id, error_code::kServerNotInitialized,
                         "expected initialize request, got " + render_message(message)));
      continue;
    }
    const auto* notification = std::get_if<Notification>(&message);
    // Notifications get no answer and are dropped, except "exit", which ends the handshake with an
    // error. So does a message that is neither a request nor a notification.
    if (notification && notification->method != "exit") continue;
    return Error::message("expected initialize request, got " + render_message(message));
  }
}

// Takes exactly one message, with no polling interval. Anything but the initialized notification
// fails the handshake, including a malformed message, which `wait_for_initialize` would have
// answered and passed over.
Result<void> wait_for_initialized(Connection& connection) {
  Received<Incoming> got = connection.receiver.receive();
  if (got.status == ReceiveStatus::kDisconnected) return Error::message("disconnected channel");
  if (const auto* message = std::get_if<Message>(&*got.message)) {
    const auto* notification = std::get_if<Notification>(message);
    if (notification && notification->method == "initialized") return ok();
  }
  return Error::message("expected initialized notification, got: " + render_message(*got.message));
}

}  // namespace

Result<ClientCapabilities> decode_initialize_params(const Json& params) {
  // Comes first because `member` searches its argument for a key and expects an object.
  if (!params.is_object()) return Error::message("invalid type: expected the initialize params object");
  VELIN_TRY(member(params, "", "processId", Shape::kIntegerOrNull));
  if (const Json* info = VELIN_TRY(member(params, "", "clientInfo", Shape::kObject))) {
    VELIN_TRY(member(*info, "clientInfo", "name", Shape::kString, Presence::kRequired));
    VELIN_TRY(member(*info, "clientInfo", "version", Shape::kString));
  }
  VELIN_TRY(member(params, "", "locale", Shape::kString));
  VELIN_TRY(member(params, "", "rootPath", Shape::kStringOrNull));
  VELIN_TRY(member(params, "", "rootUri", Shape::kStringOrNull));
  VELIN_TRY(member(params, "", "workDoneToken", Shape::kIntegerOrString));
  VELIN_TRY(check_trace(params));
  VELIN_TRY(check_workspace_folders(params));
  const Json* capabilities =
      VELIN_TRY(member(params, "", "capabilities", Shape::kObject, Presence::kRequired));
  // The initialisers run in the order written, so when several capabilities are bad the error
  // names the first of them, starting with the position encodings.
  return ClientCapabilities{.position_encodings = VELIN_TRY(read_position_encodings(*capabilities)),
                            .watch_registration = VELIN_TRY(read_watch_registration(*capabilities)),
                            .show_document = VELIN_TRY(read_show_document(*capabilities))};
}

// The order of the client's list does not matter: ["utf-16", "utf-8"] still gives Utf8. A list
// holding only "utf-32" gives Utf16, even though the client did not name it.
PositionEncoding negotiate_position_encoding(const ClientCapabilities& client) {
  if (!client.position_encodings) return PositionEncoding::kUtf16;
  for (const std::string& name : *client.position_encodings) {
    if (name == "utf-8") return PositionEncoding::kUtf8;
  }
  return PositionEncoding::kUtf16;
}

std::string_view protocol_name(PositionEncoding encoding) {
  switch (encoding) {
    case PositionEncoding::kUtf8: return "utf-8";
    case PositionEncoding::kUtf16: return "utf-16";
    case PositionEncoding::kUtf32: return "utf-32";
  }
  return "utf-16";
}

Json server_capabilities(PositionEncoding encoding) {
  return {{"capabilities",
           {{"positionEncoding", protocol_name(encoding)},
            {"textDocumentSync", 1},
            {"documentFormattingProvider", true}}},
          {"serverInfo", {{"name", "velin"}, {"version", kVersion}}}};
}

Json config_watchers(std::span<const std::string_view> file_names) {
  Json watchers = Json::array();
  for (std::string_view name : file_names) watchers.push_back({{"globPattern", fmt::format("**/{}", name)}});
  return watchers;
}

Result<void> send_to_client(Connection& connection, Message message) {
  if (connection.sender.send(std::move(message))) return ok();
  return Error::message("the writer thread has stopped").context("sending message to client");
}

// The request id is fixed and does not share the "velin/notice-" prefix of the formatting offers,
// so the responses to the two can be told apart.
Result<void> register_config_watch(Connection& connection) {
  Json registration = {{"id", "velin-config-watch"},
                       {"method", "workspace/didChangeWatchedFiles"},
                       {"registerOptions", {{"watchers", config_watchers(config::config_file_names())}}}};
  Json params = {{"registrations", Json::array({std::move(registration)})}};
  return send_to_client(connection,
                        Request{.id = "velin/register-config-watch",
                                .method = "client/registerCapability",
                                .params = std::move(params)});
}

void answer_malformed(Connection& connection, const MalformedMessage& malformed,
                      const std::function<void(std::string_view)>& log) {
  // Logged before sending, so the reason is recorded even when the answer cannot be delivered; the
  // result of the send is ignored.
  log(fmt::format("velin server: dropped message: {}", malformed.reason));
  (void)connection.sender.send(malformed.answer);
}

Result<ServerState> run_handshake(Connection& connection, const HandshakeOptions& options,
                                  const std::function<void(std::string_view)>& log) {
  Request initialize =
      VELIN_TRY(wait_for_initialize(connection, options, log).context("starting language-server handshake"));
  ClientCapabilities client =
      VELIN_TRY(decode_initialize_params(initialize.params).context("decoding initialize params"));
  // The same value goes into the answer and into the state. They must agree, since the formatting
  // code computes edit positions with the state's encoding and the client reads them by the
  // announced one.
  const PositionEncoding encoding = negotiate_position_encoding(client);
  // Must precede the wait below: the client sends its initialized notification only after it has
  // received this result.
  if (!connection.sender.send(success_response(initialize.id, server_capabilities(encoding)))) {
    return Error::message("the writer thread has stopped").context("finishing language-server handshake");
  }
  VELIN_TRY(wait_for_initialized(connection).context("finishing language-server handshake"));
  ServerState state{.encoding = encoding, .offers = {.show_document = client.show_document}};
  if (client.watch_registration) {
    // Discovery is enabled only once the registration has been handed over; a failed send ends the
    // handshake instead. The client's reply is not awaited, so enabled does not mean accepted.
    VELIN_TRY(register_config_watch(connection));
    state.discovery.enabled = true;
  }
  return state;
}

}  // namespace velin::server
