/*
 * Takes the client's messages one at a time and sends each to the handler for its kind, until
 * exit, shutdown or disconnection. A formatting answer may leave a second run in flight in the
 * shared ServerState; while it is, the loop polls instead of blocking, so that the run's offer can
 * go out between messages. The client's answer to such an offer comes back as a response and is
 * matched by id against the pending offers. Handler errors are logged here and the loop goes on.
 */
#include "server/message_loop.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "server/documents.h"
#include "server/formatting.h"
#include "server/handshake.h"
#include "server/json_fields.h"

namespace velin::server {
namespace {

// Compared exactly with the title in the client's response; any other title opens nothing.
constexpr std::string_view kFileAReport = "File a report";

// Checks the params of textDocument/formatting as the protocol's record: the document's URI
// and the formatting options (tab size, spaces, and further flags, numbers or strings).
Result<void> check_formatting_params(const Json& params) {
  if (!params.is_object()) return Error::message("invalid type: expected the params object");
  const Json* document = VELIN_TRY(member(params, "", "textDocument", Shape::kObject, Presence::kRequired));
  VELIN_TRY(member(*document, "textDocument", "uri", Shape::kString, Presence::kRequired));
  const Json* options = VELIN_TRY(member(params, "", "options", Shape::kObject, Presence::kRequired));
  VELIN_TRY(member(*options, "options", "tabSize", Shape::kUnsigned, Presence::kRequired));
  VELIN_TRY(member(*options, "options", "insertSpaces", Shape::kBool, Presence::kRequired));
  // The loop covers every option, the two checked above included, because the protocol lets a
  // client add keys of its own.
  for (const auto& [key, value] : options->items()) {
    VELIN_TRY(member(*options, "options", key, Shape::kBoolIntegerOrString));
  }
  VELIN_TRY(member(params, "", "workDoneToken", Shape::kIntegerOrString));
  return ok();
}

// Gives null for a malformed message, a request, a response or a notification with another method.
// The result points into `incoming` and is valid only as long as that is.
const Notification* as_notification(const Incoming& incoming, std::string_view method) {
  const auto* message = std::get_if<Message>(&incoming);
  const auto* notification = message ? std::get_if<Notification>(message) : nullptr;
  return notification && notification->method == method ? notification : nullptr;
}

// The rest of the shutdown handshake after its request: the answer, then the exit notification.
Result<void> finish_shutdown(Connection& connection, ServerState& state, const Request& shutdown,
                             const LoopOptions& options) {
  // The second run is settled first, so its offer goes out ahead of the shutdown answer.
  finish_second_run(connection, state);
  (void)connection.sender.send(success_response(shutdown.id, Json()));
  // The result of sending the answer is not looked at; the outcome rests on what this receive
  // brings.
  Received<Incoming> got = connection.receiver.receive_for(options.exit_wait);
  switch (got.status) {
    case ReceiveStatus::kTimedOut: return Error::message("timed out waiting for exit notification");
    case ReceiveStatus::kDisconnected:
      return Error::message("channel disconnected waiting for exit notification");
    case ReceiveStatus::kMessage: break;
  }
  // Only exit will do here. Anything else, even a valid request, is neither handled nor answered,
  // and makes the handshake fail.
  if (as_notification(*got.message, "exit")) return ok();
  return Error::message("unexpected message during shutdown: " + render_message(*got.message));
}

// How often the loop looks at a second run in flight while no message comes.
constexpr std::chrono::milliseconds kSecondRunPoll{1};

// The next message from the client. While a second run is in flight, its offer goes out as soon
// as the run is made if no message comes first (a message sends it before its own answer).
Received<Incoming> next_message(Connection& connection, ServerState& state) {
  while (state.second_run) {
    Received<Incoming> got = connection.receiver.receive_for(kSecondRunPoll);
    // A disconnection is returned as well as a message; only a timeout leads to another round.
    if (got.status != ReceiveStatus::kTimedOut) return got;
    if (second_run_made(state)) finish_second_run(connection, state);
  }
  // Reached only with no second run in flight, so blocking without a limit delays no offer.
  return connection.receiver.receive();
}

}  // namespace

// An unknown method or bad params count as handled once the error response is sent; the value
// returned is that of the send.
Result<void> handle_request(Connection& connection, ServerState& state, const Request& request) {
  if (request.method != "textDocument/formatting") {
    return send_in_order(connection, state,
                         error_response(request.id, error_code::kMethodNotFound,
                                        fmt::format("unsupported request `{}`", request.method)));
  }
  if (Result<void> checked = check_formatting_params(request.params); !checked.ok()) {
    return send_in_order(connection, state,
                         error_response(request.id, error_code::kInvalidParams,
                                        fmt::format("malformed `{}` request: {}", request.method,
                                                    checked.error().to_string())));
  }
  // Reads the URI without testing for it, which relies on check_formatting_params having found
  // both `textDocument` and a string `uri`.
  return answer_formatting(connection, state, request,
                           request.params["textDocument"]["uri"].get<std::string>());
}

Result<void> handle_notification(Connection& connection, ServerState& state,
                                 const Notification& notification) {
  return handle_document_notification(connection, state, notification);
}

Result<void> handle_response(Connection& connection, ServerState& state, const Response& response) {
  if (!response.id) return ok();
  // Pending offers are keyed by string ids, so a response with any other kind of id cannot belong
  // to one.
  const auto* key = std::get_if<std::string>(&*response.id);
  if (!key) return ok();
  auto found = state.offers.pending.find(*key);
  if (found == state.offers.pending.end()) return ok();
  // The offer is moved out because erasing the entry destroys it, and the form's link is still
  // needed below. Erasing before the answer is examined means that a refusal or an error settles
  // the offer too, and a repeated response finds nothing.
  Offer offer = std::move(found->second);
  state.offers.pending.erase(found);
  // A client that dismisses the message answers with a null result, which ends here; {"title":
  // "File a report"} passes this check and the next.
  if (response.error || !response.result || !response.result->is_object()) return ok();
  auto title = response.result->find("title");
  if (title == response.result->end() || !title->is_string() || *title != kFileAReport) return ok();
  // The client's answer to this request also arrives at handle_response, where it is ignored
  // unless an offer is pending under its id.
  return send_in_order(
      connection, state,
      Request{.id = "velin/form-" + offer.document_uri,
              .method = "window/showDocument",
              .params = {{"uri", offer.form_link}, {"external", true}, {"takeFocus", true}}});
}

void run_message_loop(Connection& connection, ServerState& state, const LoopOptions& options,
                      const ServerLog& log) {
  while (true) {
    Received<Incoming> got = next_message(connection, state);
    // next_message keeps timeouts to itself, so any status but kMessage means that the client's
    // side is gone.
    if (got.status != ReceiveStatus::kMessage) {
      finish_second_run(connection, state);
      return;
    }
    if (const auto* malformed = std::get_if<MalformedMessage>(&*got.message)) {
      // Malformed input is answered after the pending offer, as any message would be, and the loop
      // carries on.
      finish_second_run(connection, state);
      answer_malformed(connection, *malformed, log);
      continue;
    }
    const Message& message = std::get<Message>(*got.message);
    if (const auto* request = std::get_if<Request>(&message)) {
      // Shutdown is caught here because it ends the loop; handle_request would answer it as an
      // unsupported method.
      if (request->method == "shutdown") {
        if (Result<void> done = finish_shutdown(connection, state, *request, options); !done.ok()) {
          log(fmt::format("velin server: shutdown handshake failed: {}", done.error().message()));
        }
        return;
      }
      // A failed send does not end the loop here; a lost client ends it when the next receive
      // reports disconnection.
      if (Result<void> handled = handle_request(connection, state, *request); !handled.ok()) {
        log("velin server: request failed: " + handled.error().to_string());
      }
    } else if (const auto* notification = std::get_if<Notification>(&message)) {
      // An exit without a shutdown before it ends the loop at once, with no answer and no wait.
      if (notification->method == "exit") {
        finish_second_run(connection, state);
        return;
      }
      if (Result<void> handled = handle_notification(connection, state, *notification); !handled.ok()) {
        log("velin server: dropped notification: " + handled.error().to_string());
      }
    } else if (Result<void> handled = handle_response(connection, state, std::get<Response>(message));
               !handled.ok()) {
      log("velin server: dropped response: " + handled.error().to_string());
    }
  }
}

}  // namespace velin::server
