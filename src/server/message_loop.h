// The message loop between the handshake and the end of a run: one message at a time, each
// handled to the end (and everything it sends sent) before the next is received, but for the
// second run of a formatting answer: made on a thread of its own, its offer of a report goes out
// once it is made, before anything the server sends later. A handler's failure is one line on the
// log and never ends the loop.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "server/protocol.h"
#include "server/server_state.h"
#include "support/result.h"

namespace velin::server {

struct LoopOptions {
  /// How long the shutdown waits for the exit notification.
  std::chrono::steady_clock::duration exit_wait = std::chrono::seconds(30);
};

/// Runs until exit, the end of the shutdown handshake (successful or not) or disconnection.
void run_message_loop(Connection& connection, ServerState& state, const LoopOptions& options,
                      const ServerLog& log);

/// Answers a request: "textDocument/formatting" with its result (-32602 when its params do not
/// decode), every other method with -32601 "unsupported request `{method}`". Fails only when
/// the answer cannot be sent.
Result<void> handle_request(Connection& connection, ServerState& state, const Request& request);

/// Acts on a notification from the client.
Result<void> handle_notification(Connection& connection, ServerState& state,
                                 const Notification& notification);

/// Settles the report offer a response answers: "File a report" asks the client to open the
/// issue form (when it can); any answer removes the offer; unknown ids are ignored.
Result<void> handle_response(Connection& connection, ServerState& state, const Response& response);

}  // namespace velin::server
