/*
 * Turns the body of a JSON-RPC message into a request, notification or response, and turns such
 * records back into JSON text. `decode_message` tries the hand-written reader first and falls back
 * to `Json::parse` when that gives nothing, so the reasons for syntax errors come from the second
 * path alone. Both paths end in `classify`, which checks the members and moves them out of the
 * parsed object. In the other direction `encode_message` appends straight to one string through
 * `append_json`, without building an enclosing object. Both readers enforce the same nesting
 * limit, because `append_json` and the destruction of a value recurse once per level.
 */
#include "server/lsp/lsp_message.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "support/utf8.h"

namespace velin::server::lsp {
namespace {

// Thrown out of the JSON reader when arrays and objects nest deeper than `kMaxJsonNesting`.
// The reader itself runs without recursion, but copying, printing and destroying a value
// recurse, so an unbounded depth must not reach them.
struct TooDeep {};

// The answer carries no id, since nothing can be read out of a body that did not parse; it is
// encoded with a null id.
MalformedMessage parse_error(std::string reason) {
  return {.answer = {.error = ResponseError{.code = error_code::kParseError, .message = "Parse error"}},
          .reason = std::move(reason)};
}

MalformedMessage invalid_request(std::optional<RequestId> id, std::string reason) {
  return {
      .answer = {.id = std::move(id),
                 .error = ResponseError{.code = error_code::kInvalidRequest, .message = "Invalid Request"}},
      .reason = std::move(reason)};
}

// A request id read from `value`: an integer in the signed 64-bit range or a string.
std::optional<RequestId> read_id(const Json& value) {
  if (value.is_string()) return RequestId(value.get<std::string>());
  // The library counts unsigned values as integers too, so the second test keeps them for the
  // range check below. A float such as 1.0 matches none of the branches and gives no id.
  if (value.is_number_integer() && !value.is_number_unsigned()) return RequestId(value.get<int64_t>());
  // 9223372036854775807 still fits and becomes a signed id; 9223372036854775808 is one too many
  // and gives none instead of wrapping to a negative number.
  if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    return RequestId(static_cast<int64_t>(value.get<uint64_t>()));
  }
  return std::nullopt;
}

// Params are absent, null, an object or an array; they are moved out of `object`.
std::optional<Json> take_params(Json& object) {
  auto it = object.find("params");
  // A null value inside the optional means "no params", while an empty optional means params of a
  // wrong type, so callers test the optional and not the value.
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
  // 2147483648 is one above the 32-bit range, so it is refused here and does not wrap in the cast
  // below.
  if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  ResponseError error{.code = static_cast<int>(number), .message = message->get<std::string>()};
  if (auto data = value.find("data"); data != value.end()) error.data = *data;
  return error;
}

// The presence of a method decides the kind: with one, the object is a request or a notification,
// whatever result or error it also holds; without one, it must be a response. Members that are not
// looked up here are ignored.
std::variant<Message, MalformedMessage> classify(Json&& object) {
  auto id_member = object.find("id");
  std::optional<RequestId> id;
  // Read before the version check, so that even a message with a wrong version is answered under
  // its own id.
  if (id_member != object.end()) id = read_id(*id_member);
  auto version = object.find("jsonrpc");
  if (version == object.end() || *version != "2.0") return invalid_request(id, "not a JSON-RPC 2.0 message");
  // A null id passes this test because a response may carry one; a request with a null id is
  // refused further down.
  if (id_member != object.end() && !id && !id_member->is_null()) {
    return invalid_request(std::nullopt, "the id is neither an integer nor a string");
  }

  if (auto method = object.find("method"); method != object.end()) {
    if (!method->is_string()) return invalid_request(id, "the method is not a string");
    std::optional<Json> params = take_params(object);
    if (!params) return invalid_request(id, "the params are neither an object nor an array");
    // The test is for the member and not for `id`: with `"id": null` the member exists, so the
    // message is no notification and fails on the next check.
    if (id_member == object.end())
      return Message(Notification{method->get<std::string>(), std::move(*params)});
    if (!id) return invalid_request(std::nullopt, "a request with a null id");
    return Message(Request{std::move(*id), method->get<std::string>(), std::move(*params)});
  }

  if (id_member == object.end()) return invalid_request(std::nullopt, "neither a method nor an id");
  auto result = object.find("result");
  auto error = object.find("error");
  // Comparing the two absences catches both bad cases at once: neither member gives true == true,
  // both members give false == false. A result of JSON null counts as present.
  if ((result == object.end()) == (error == object.end())) {
    return invalid_request(id, "a response needs exactly one of result and error");
  }
  Response response{.id = std::move(id)};
  if (result != object.end()) {
    response.result = std::move(*result);
  } else {
    response.error = read_error(*error);
    // `id` was moved into the response above, so the refusal takes it from there.
    if (!response.error)
      return invalid_request(response.id, "a response error without an integer code and a message");
  }
  return Message(std::move(response));
}

// The reader behind `read_plain_json`: recursive descent over the body, each string's bytes
// scanned for its end first, then copied in runs between escapes.
class PlainJsonReader {
 public:
  // Holds pointers into the caller's bytes, so the text must outlive the reader. A failed step
  // does not rewind `at_`; the whole read is given up instead.
  explicit PlainJsonReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Json> read() {
    Json value;
    skip_space();
    if (!read_value(value, 0)) return std::nullopt;
    skip_space();
    // Anything but white space after the value, as in `{} x`, makes the whole body fail. An empty
    // or blank body fails earlier, in `read_value`.
    if (at_ != end_) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  bool take_word(std::string_view word) {
    // The length is compared first so that the view never reaches past the end. What follows the
    // word is left to the caller: in `truex` the `x` is neither a comma, a closing bracket nor the
    // end.
    if (static_cast<size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
      return false;
    at_ += word.size();
    return true;
  }

  // `depth` counts the arrays and objects around the value.
  bool read_value(Json& out, int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': return read_object(out, depth);
      case '[': return read_array(out, depth);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = std::move(text);
        return true;
      }
      // `out` is set before the word is checked; if the word turns out wrong, `read` drops the
      // whole value, so the early assignment is never seen.
      case 't': out = true; return take_word("true");
      case 'f': out = false; return take_word("false");
      case 'n': out = nullptr; return take_word("null");
      default: return read_number(out);
    }
  }

  bool read_object(Json& out, int depth) {
    // The outermost object has depth 0, so with a limit of 256 the depths 0 to 255 are read and a
    // 257th level is refused. This also bounds the recursion between `read_value`, `read_object`
    // and `read_array`.
    if (depth >= kMaxJsonNesting) return false;
    ++at_;
    out = Json::object();
    skip_space();
    if (take('}')) return true;
    while (true) {
      std::string key;
      // A key must start with a quote, which also refuses a trailing comma: in `{"a":1,}` the
      // reader finds `}` here.
      if (!read_string(key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      // A repeated key keeps its last value.
      if (!read_value(out[std::move(key)], depth + 1)) return false;
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  bool read_array(Json& out, int depth) {
    if (depth >= kMaxJsonNesting) return false;
    ++at_;
    out = Json::array();
    // The reference stays good through the loop because `out` is not assigned again. Nested reads
    // write only into the element just added, so `items` cannot reallocate while that element is
    // being filled.
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (take(']')) return true;
    while (true) {
      // After a trailing comma, as in `[1,]`, the `]` reaches `read_number` and is refused there.
      if (!read_value(items.emplace_back(), depth + 1)) return false;
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u".
  bool read_hex4(uint32_t& unit) {
    if (end_ - at_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(at_[i]);
      if (digit < 0) return false;
      // The digits 0, 0, e, 9 give 0, 0, 14 and then 14 * 16 + 9 = 233, which is U+00E9. The
      // cursor moves only after all four digits have proved good.
      unit = unit * 16 + static_cast<uint32_t>(digit);
    }
    at_ += 4;
    return true;
  }

  // Writes `cp` as one to four UTF-8 bytes, six bits to each continuation byte. U+20AC takes the
  // three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC. `read_escape` has
  // already refused lone surrogates and joined pairs, so none arrives here.
  static void append_code_point(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One escape after its backslash.
  bool read_escape(std::string& out) {
    if (at_ == end_) return false;
    const char c = *at_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low = 0;
      if (!take('\\') || !take('u') || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_code_point(out, unit);
    return true;
  }

  // A string, its quotes included. The first pass finds the closing quote, so that the text is
  // allocated once; the second copies the runs between escapes, each checked as UTF-8.
  bool read_string(std::string& out) {
    if (!take('"')) return false;
    const char* close = at_;
    bool escaped = false;
    while (true) {
      if (close == end_) return false;
      const auto c = static_cast<unsigned char>(*close);
      if (c == '"') break;
      // JSON allows control characters in a string only as escapes, so a raw line break or tab
      // ends the read.
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (end_ - close < 2) return false;
        // Skipping the escaped byte along with its backslash keeps `\"` from being taken for the
        // closing quote, and lets the second backslash of `\\` count as text. Whether the escape
        // itself is valid is checked in the second pass.
        close += 2;
      } else {
        ++close;
      }
    }
    if (!escaped) {
      const std::string_view run(at_, static_cast<size_t>(close - at_));
      if (!is_valid_utf8(run)) return false;
      out.assign(run);
      at_ = close + 1;
      return true;
    }
    out.reserve(static_cast<size_t>(close - at_));
    while (at_ != close) {
      const auto* slash = static_cast<const char*>(std::memchr(at_, '\\', static_cast<size_t>(close - at_)));
      const char* run_end = slash ? slash : close;
      const std::string_view run(at_, static_cast<size_t>(run_end - at_));
      // Each run must be valid by itself, so a multi-byte character broken up by an escape is
      // refused.
      if (!is_valid_utf8(run)) return false;
      out.append(run);
      at_ = run_end;
      if (!slash) break;
      ++at_;
      // The loop ends only when `at_` equals `close`, so an escape that carried the cursor beyond
      // it must fail here.
      if (!read_escape(out) || at_ > close) return false;
    }
    at_ = close + 1;
    return true;
  }

  bool read_number(Json& out) {
    const char* start = at_;
    const bool negative = take('-');
    const char* digits = at_;
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    // A leading zero stands alone: `012` is read as 0, and the remaining `12` then makes the
    // caller fail.
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    const size_t integer_digits = static_cast<size_t>(at_ - digits);
    bool is_float = false;
    if (at_ != end_ && *at_ == '.') {
      is_float = true;
      ++at_;
      if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      is_float = true;
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    if (!is_float) {
      // Up to 18 digits fit either integer type; the general reader takes a non-negative
      // integer as unsigned, a negative one as signed.
      if (integer_digits > 18) return false;
      uint64_t magnitude = 0;
      for (const char* d = digits; d != at_; ++d)
        magnitude = magnitude * 10 + static_cast<uint64_t>(*d - '0');
      if (negative) {
        out = -static_cast<int64_t>(magnitude);
      } else {
        out = magnitude;
      }
      return true;
    }
    // `strtod` reads up to a terminating null, which a view into the body does not have, so the
    // token is copied. A value such as `1e999` comes back as infinity and is refused.
    const std::string token(start, at_);
    const double value = std::strtod(token.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
  }

  const char* at_;
  const char* end_;
};

// An indent of -1 gives compact text on one line. The replace handler puts a replacement character
// where a string is not UTF-8; the library's default handler would throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string cut(std::string text) {
  if (text.size() <= kRenderLimit) return text;
  // Steps back over continuation bytes so that no character is split. If a three-byte character
  // starts at byte 239, byte 240 is its second byte, so the cut moves to 239. The dots come on top
  // of the limit.
  size_t end = kRenderLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text += "...";
  return text;
}

}  // namespace

std::optional<Json> read_plain_json(std::string_view body) { return PlainJsonReader(body).read(); }

std::variant<Message, MalformedMessage> decode_message(std::string_view body) {
  // No value is not yet an error: the body may be good JSON that the fast reader declines, such as
  // one with a 19-digit integer.
  if (std::optional<Json> plain = read_plain_json(body)) {
    if (!plain->is_object()) return invalid_request(std::nullopt, "the body is not a JSON object");
    return classify(std::move(*plain));
  }
  Json value;
  try {
    value = Json::parse(body, [](int depth, Json::parse_event_t event, Json& /*parsed*/) {
      const bool opens =
          event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
      // Thrown as a type of its own so that it skips the handler for library errors and gets its
      // own reason. Returning true for all other events keeps every parsed value.
      if (opens && depth >= kMaxJsonNesting) throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    return parse_error("the body nests arrays and objects deeper than " + std::to_string(kMaxJsonNesting));
  } catch (const Json::exception& error) {
    // The reader's message quotes the bytes it stopped at, which need not be UTF-8.
    std::string reason = std::string("the body is not JSON: ") + error.what();
    // A body that is not UTF-8 gets that reason whatever the parser said. The reason is then
    // checked by itself, because the parser can stop inside a multi-byte character of a valid body
    // and quote only part of it.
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

namespace {

// True when some byte of `word` is a control character (below 0x20), a '"' or a '\\': a byte
// that `append_json_string` writes escaped. Each test is exact for the word as a whole: a byte
// at 0x80 or above never counts as a control character, and no borrow reaches a byte that
// counts unless a lower one counts already.
bool word_needs_escape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  // Finds a zero byte: 0x00 - 1 borrows and sets the high bit, while `~v` masks out bytes whose
  // high bit was already set. The XOR with a repeated quote or backslash below turns each matching
  // byte into zero.
  auto any_zero = [&](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  // The same trick with 0x20 in each byte: 0x1F - 0x20 gives 0xFF and counts, 0x20 - 0x20 gives 0
  // and does not. Only whether some byte matches is asked, so the byte order of the machine does
  // not matter.
  const bool control = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
  return control || any_zero(word ^ (kOnes * '"')) || any_zero(word ^ (kOnes * '\\'));
}

}  // namespace

// The two-letter escapes, other control characters as lower-case `\u00xx`, everything else as
// is. Text that is not UTF-8 goes through `dump`, which replaces what does not decode.
void append_json_string(std::string_view text, std::string& out) {
  if (!is_valid_utf8(text)) {
    out += dump(Json(std::string(text)));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for the text and its two quotes; escapes can still make the string grow.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none needs an escape: a whole text is mostly such bytes.
    while (text.size() - i >= sizeof(uint64_t)) {
      uint64_t word = 0;
      // Copied rather than read through a cast pointer, since `i` need not be aligned for a 64-bit
      // load.
      std::memcpy(&word, text.data() + i, sizeof(word));
      // Only the byte at `i` is then handled singly; the next round tries a word again from the
      // byte after it.
      if (word_needs_escape(word)) break;
      i += sizeof(uint64_t);
    }
    // The word steps can land exactly on the end, where there is no byte left to look at.
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the plain bytes before the escaped one and moves `run` past it. For `a"b` this
    // appends `a` at i = 1 and sets `run` to 2; the append after the loop adds `b`.
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

// Numbers other than integers are left to `dump`.
void append_json(const Json& value, std::string& out) {
  // Recurses once per nesting level, so the depth of `value` must be bounded by whoever built it;
  // decoded values are bounded by `kMaxJsonNesting`.
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_json_string(key, out);
        out += ':';
        append_json(member, out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ',';
        first = false;
        append_json(element, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: append_json_string(value.get_ref<const std::string&>(), out); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<int64_t>()); return;
    // Separate from the signed case because an unsigned value can lie above the signed 64-bit
    // range.
    case Json::value_t::number_unsigned: out += std::to_string(value.get<uint64_t>()); return;
    default: out += dump(value); return;
  }
}

namespace {

// Appends `"key":` (`key` needs no escapes), after a comma unless it is the first member.
void write_key(std::string_view key, bool first, std::string& out) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

}  // namespace

// The members in the order `dump` gives an object's keys: error, id, jsonrpc, method, params,
// result.
std::string encode_message(const Message& message) {
  std::string out = "{";
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Request>) {
          write_key("id", true, out);
          append_json(id_json(m.id), out);
          write_key("jsonrpc", false, out);
          out += "\"2.0\"";
          write_key("method", false, out);
          append_json_string(m.method, out);
          // Null params are left out altogether, which matches decoding, where absent params
          // become null.
          if (!m.params.is_null()) {
            write_key("params", false, out);
            append_json(m.params, out);
          }
        } else if constexpr (std::is_same_v<T, Notification>) {
          write_key("jsonrpc", true, out);
          out += "\"2.0\"";
          write_key("method", false, out);
          append_json_string(m.method, out);
          // The text is copied without any check, so it must already be one complete JSON object
          // or array.
          if (!m.params_text.empty()) {
            write_key("params", false, out);
            out += m.params_text;
          } else if (!m.params.is_null()) {
            write_key("params", false, out);
            append_json(m.params, out);
          }
        } else {
          // An error sorts before the id, so only a response without one starts with the id and
          // needs no comma there.
          bool first = true;
          if (m.error) {
            Json error = {{"code", m.error->code}, {"message", m.error->message}};
            // `data` can be added last because the object keeps its keys sorted: it is still
            // written between `code` and `message`.
            if (m.error->data) error["data"] = *m.error->data;
            write_key("error", true, out);
            append_json(error, out);
            first = false;
          }
          write_key("id", first, out);
          append_json(m.id ? id_json(*m.id) : Json(), out);
          write_key("jsonrpc", false, out);
          out += "\"2.0\"";
          // The error wins if both are set, and a response with neither gets a null result, so the
          // text holds exactly one of the two, as `classify` demands.
          if (!m.error) {
            write_key("result", false, out);
            if (m.result) {
              append_json(*m.result, out);
            } else {
              out += "null";
            }
          }
        }
      },
      message);
  out += '}';
  return out;
}

// The whole message is encoded before it is cut, so the cost grows with the message and not with
// the limit.
std::string render_message(const Message& message) { return cut(encode_message(message)); }

std::string render_message(const Incoming& incoming) {
  if (const auto* message = std::get_if<Message>(&incoming)) return render_message(*message);
  return cut("a malformed message (" + std::get<MalformedMessage>(incoming).reason + ")");
}

Response success_response(RequestId id, Json result) {
  // A null `result` still fills the optional, so it is a present result and not a missing one.
  return {.id = std::move(id), .result = std::move(result)};
}

Response error_response(RequestId id, int code, std::string message) {
  return {.id = std::move(id), .error = ResponseError{.code = code, .message = std::move(message)}};
}

}  // namespace velin::server::lsp
