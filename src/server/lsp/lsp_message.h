// The JSON-RPC 2.0 message records of the Language Server Protocol, their decoding from a
// message body and their encoding into one.
//
// A body decodes into exactly one of: a request (id and method), a notification (method, no
// id) or a response (id, and a result or an error). Anything else is a `MalformedMessage`, which
// carries the error response the sender is owed: -32700 "Parse error" for a body that is not
// UTF-8 JSON, -32600 "Invalid Request" for JSON that is not such a message, with the id when
// one could be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace velin::server::lsp {

using Json = nlohmann::json;

/// A request id: a number or a string. Numbers and strings never compare equal.
using RequestId = std::variant<int64_t, std::string>;

/// The protocol's error codes used by the server.
namespace error_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kServerNotInitialized = -32002;
}  // namespace error_code

struct Request {
  RequestId id;
  std::string method;
  Json params;  // null when absent
};

struct Notification {
  std::string method;
  Json params;  // null when absent
  /// The params already written as JSON text (`append_json`), sent in place of `params` when not
  /// empty: a large outgoing notification need not be built as a value first.
  std::string params_text;
};

struct ResponseError {
  int code = 0;
  std::string message;
  std::optional<Json> data;
};

struct Response {
  std::optional<RequestId> id;  // none: the JSON null id of an answer to an unreadable request
  std::optional<Json> result;   // a present result may be JSON null
  std::optional<ResponseError> error;
};

using Message = std::variant<Request, Notification, Response>;

/// A well-framed body that is no message: the answer it is owed and why.
struct MalformedMessage {
  Response answer;     // the error response, id null unless one could be read
  std::string reason;  // what was wrong, for the server's log line
};

/// What the reader hands to the server: a message, or a body that is none.
using Incoming = std::variant<Message, MalformedMessage>;

/// The message `body` holds, or what is wrong with it. Never throws; the nesting of the JSON
/// is bounded (`kMaxJsonNesting`) so that nothing downstream recurses without limit.
std::variant<Message, MalformedMessage> decode_message(std::string_view body);

inline constexpr int kMaxJsonNesting = 256;

/// The value of `body` read by a fast reader of the plain JSON clients send, which copies each
/// string once into a string of its final size; none where it does not take the body whole (a
/// syntax error, a byte-order mark, an integer of more than 18 digits, a number that does not
/// read as a finite double, nesting at `kMaxJsonNesting`), and then `Json::parse` decides.
/// Where it gives a value, `Json::parse(body)` gives an equal one.
std::optional<Json> read_plain_json(std::string_view body);

/// The JSON text of `message` (a JSON-RPC 2.0 object, "jsonrpc" first is not guaranteed).
/// Appends `text` as a JSON string, byte for byte as the JSON library writes it (text that is not
/// UTF-8 has what does not decode replaced).
void append_json_string(std::string_view text, std::string& out);

/// Appends `value` as JSON text, byte for byte as the JSON library's `dump` writes it with that
/// replacement: objects in key order, no spaces.
void append_json(const Json& value, std::string& out);

std::string encode_message(const Message& message);

/// A short rendering of a message for error texts: its JSON, cut at `kRenderLimit` bytes.
std::string render_message(const Message& message);
std::string render_message(const Incoming& incoming);

inline constexpr size_t kRenderLimit = 240;

/// A success response to `id`.
Response success_response(RequestId id, Json result);
/// An error response to `id`.
Response error_response(RequestId id, int code, std::string message);

/// The id as JSON (a number or a string).
Json id_json(const RequestId& id);

}  // namespace velin::server::lsp
