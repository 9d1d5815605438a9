#include "server/lsp/lsp_message.h"

#include <utility>

#include "support/utf8.h"

namespace velin::server::lsp {
namespace {

// Thrown out of the JSON reader when arrays and objects nest deeper than `kMaxJsonNesting`.
// The reader itself runs without recursion, but copying, printing and destroying a value
// recurse, so an unbounded depth must not reach them.
struct TooDeep {};

MalformedMessage parse_error(std::string reason) {
  return {.answer = {.error = ResponseError{.code = error_code::kParseError, .message = "Parse error"}},
          .reason = std::move(reason)};
}

MalformedMessage invalid_request(std::optional<RequestId> id, std::string reason) {
  return {.answer = {.id = std::move(id),
                     .error = ResponseError{.code = error_code::kInvalidRequest, .message = "Invalid Request"}},
          .reason = std::move(reason)};
}

// A request id read from `value`: an integer in the signed 64-bit range or a string.
std::optional<RequestId> read_id(const Json& value) {
  if (value.is_string()) return RequestId(value.get<std::string>());
  if (value.is_number_integer() && !value.is_number_unsigned()) return RequestId(value.get<int64_t>());
  if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    return RequestId(static_cast<int64_t>(value.get<uint64_t>()));
  }
  return std::nullopt;
}

// Params are absent, null, an object or an array; they are moved out of `object`.
std::optional<Json> take_params(Json& object) {
  auto it = object.find("params");
  if (it == object.end() || it->is_null()) return Json();
  if (it->is_object() || it->is_array()) return std::move(*it);
  return std::nullopt;
}

std::optional<ResponseError> read_error(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto code = value.find("code");
  auto message = value.find("message");
  if (code == value.end() || !code->is_number_integer() || message == value.end() || !message->is_string()) {
    return std::nullopt;
  }
  const int64_t number = code->get<int64_t>();
  if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  ResponseError error{.code = static_cast<int>(number), .message = message->get<std::string>()};
  if (auto data = value.find("data"); data != value.end()) error.data = *data;
  return error;
}

std::variant<Message, MalformedMessage> classify(Json&& object) {
  auto id_member = object.find("id");
  std::optional<RequestId> id;
  if (id_member != object.end()) id = read_id(*id_member);
  auto version = object.find("jsonrpc");
  if (version == object.end() || *version != "2.0") return invalid_request(id, "not a JSON-RPC 2.0 message");
  if (id_member != object.end() && !id && !id_member->is_null()) {
    return invalid_request(std::nullopt, "the id is neither an integer nor a string");
  }

  if (auto method = object.find("method"); method != object.end()) {
    if (!method->is_string()) return invalid_request(id, "the method is not a string");
    std::optional<Json> params = take_params(object);
    if (!params) return invalid_request(id, "the params are neither an object nor an array");
    if (id_member == object.end()) return Message(Notification{method->get<std::string>(), std::move(*params)});
    if (!id) return invalid_request(std::nullopt, "a request with a null id");
    return Message(Request{std::move(*id), method->get<std::string>(), std::move(*params)});
  }

  if (id_member == object.end()) return invalid_request(std::nullopt, "neither a method nor an id");
  auto result = object.find("result");
  auto error = object.find("error");
  if ((result == object.end()) == (error == object.end())) {
    return invalid_request(id, "a response needs exactly one of result and error");
  }
  Response response{.id = std::move(id)};
  if (result != object.end()) {
    response.result = std::move(*result);
  } else {
    response.error = read_error(*error);
    if (!response.error) return invalid_request(response.id, "a response error without an integer code and a message");
  }
  return Message(std::move(response));
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string cut(std::string text) {
  if (text.size() <= kRenderLimit) return text;
  size_t end = kRenderLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text += "...";
  return text;
}

}  // namespace

std::variant<Message, MalformedMessage> decode_message(std::string_view body) {
  Json value;
  try {
    value = Json::parse(body, [](int depth, Json::parse_event_t event, Json& /*parsed*/) {
      const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
      if (opens && depth >= kMaxJsonNesting) throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    return parse_error("the body nests arrays and objects deeper than " + std::to_string(kMaxJsonNesting));
  } catch (const Json::exception& error) {
    // The reader's message quotes the bytes it stopped at, which need not be UTF-8.
    std::string reason = std::string("the body is not JSON: ") + error.what();
    if (!is_valid_utf8(body)) reason = "the body is not UTF-8";
    if (!is_valid_utf8(reason)) reason = "the body is not JSON";
    return parse_error(std::move(reason));
  }
  if (!value.is_object()) return invalid_request(std::nullopt, "the body is not a JSON object");
  return classify(std::move(value));
}

Json id_json(const RequestId& id) {
  return std::visit([](const auto& value) { return Json(value); }, id);
}

std::string encode_message(const Message& message) {
  Json object = {{"jsonrpc", "2.0"}};
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Request>) {
          object["id"] = id_json(m.id);
          object["method"] = m.method;
          if (!m.params.is_null()) object["params"] = m.params;
        } else if constexpr (std::is_same_v<T, Notification>) {
          object["method"] = m.method;
          if (!m.params.is_null()) object["params"] = m.params;
        } else {
          object["id"] = m.id ? id_json(*m.id) : Json();
          if (m.error) {
            Json error = {{"code", m.error->code}, {"message", m.error->message}};
            if (m.error->data) error["data"] = *m.error->data;
            object["error"] = std::move(error);
          } else {
            object["result"] = m.result ? *m.result : Json();
          }
        }
      },
      message);
  return dump(object);
}

std::string render_message(const Message& message) { return cut(encode_message(message)); }

std::string render_message(const Incoming& incoming) {
  if (const auto* message = std::get_if<Message>(&incoming)) return render_message(*message);
  return cut("a malformed message (" + std::get<MalformedMessage>(incoming).reason + ")");
}

Response success_response(RequestId id, Json result) { return {.id = std::move(id), .result = std::move(result)}; }

Response error_response(RequestId id, int code, std::string message) {
  return {.id = std::move(id), .error = ResponseError{.code = code, .message = std::move(message)}};
}

}  // namespace velin::server::lsp
