// The protocol handshake: the initialize request and its answer, the initialized notification,
// and the registration of the configuration-file watch.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/protocol.h"
#include "server/server_state.h"
#include "support/result.h"

namespace velin::server {

/// What the server reads of the client's capabilities; every other field of the initialize
/// params is checked for its type and then ignored.
struct ClientCapabilities {
  std::optional<std::vector<std::string>> position_encodings;  // general.positionEncodings
  bool watch_registration = false;  // workspace.didChangeWatchedFiles.dynamicRegistration is true
  bool show_document = false;       // window.showDocument.support is true
};

/// The client's capabilities from initialize params that decode whole as the protocol's
/// record (`capabilities` required, every known member of its type), or why they do not.
Result<ClientCapabilities> decode_initialize_params(const Json& params);

/// Utf8 when the client lists exactly "utf-8" among its position encodings; Utf16 otherwise.
PositionEncoding negotiate_position_encoding(const ClientCapabilities& client);

/// The initialize result: `positionEncoding`, full text synchronisation, whole-document
/// formatting and the server's name and version; no other capability.
Json server_capabilities(PositionEncoding encoding);

/// One watcher per configuration file name, "**/" followed by the name, in order; no `kind`.
Json config_watchers(std::span<const std::string_view> file_names);

/// Asks the client to report changes to the configuration files, without waiting for its
/// answer. Fails (context "sending message to client") when the writer is gone.
Result<void> register_config_watch(Connection& connection);

/// Hands `message` to the writer; a closed channel is an error under "sending message to client".
Result<void> send_to_client(Connection& connection, Message message);

/// How the handshake waits for the client.
struct HandshakeOptions {
  std::chrono::steady_clock::duration initialize_poll = std::chrono::seconds(1);
};

/// Runs the handshake up to and including the watch registration and gives the state the
/// message loop starts with. `log` receives one line (without its line break) per malformed
/// message answered meanwhile.
Result<ServerState> run_handshake(Connection& connection, const HandshakeOptions& options,
                                  const std::function<void(std::string_view)>& log);

/// Answers a body that was no message with its error response and logs why.
void answer_malformed(Connection& connection, const MalformedMessage& malformed,
                      const std::function<void(std::string_view)>& log);

}  // namespace velin::server
