/*
 * Checks the framing reader on input cut into chosen chunks, and the message decoder, encoder and
 * renderer on bodies held in memory. Each framing case runs one reader over its chunks until the
 * end or an error, then compares the bodies collected and the error text. The message tests use
 * the JSON library's own parser and serializer as the reference: the plain reader must give the
 * same value and number kinds where it takes a body, and the encoder must give the same bytes.
 */
#include "server/lsp/lsp_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/lsp/lsp_message.h"
#include "support/utf8.h"

namespace velin::server::lsp {
namespace {

// Hands out the chunks one read at a time (a read never spans two chunks), then the end of
// input or, when `fail` is set, a read error.
class ChunkSource final : public ByteSource {
 public:
  ChunkSource(std::vector<std::string> chunks, bool fail) : chunks_(std::move(chunks)), fail_(fail) {}

  Result<size_t> read(char* buffer, size_t size) override {
    // Steps over used-up chunks and empty ones alike. Returning 0 for an empty chunk would tell
    // the reader that the input has ended while later chunks still wait.
    while (next_ < chunks_.size() && offset_ == chunks_[next_].size()) {
      ++next_;
      offset_ = 0;
    }
    // next_ stays at the end from here on, so a further read gives the same end or the same error
    // again.
    if (next_ == chunks_.size()) {
      if (fail_) return Error::io(std::make_error_code(std::errc::io_error), "failed to read from the client");
      return size_t{0};
    }
    const std::string& chunk = chunks_[next_];
    // A chunk larger than the request is handed out over several reads, with offset_ marking how
    // far it has gone.
    const size_t take = std::min(size, chunk.size() - offset_);
    std::memcpy(buffer, chunk.data() + offset_, take);
    offset_ += take;
    return take;
  }

 private:
  std::vector<std::string> chunks_;
  bool fail_;
  size_t next_ = 0;
  size_t offset_ = 0;
};

// One chunk for each byte makes every read return a single byte, so header lines, their "\r\n" and
// the body are all split at every possible place.
std::vector<std::string> bytewise(std::string_view text) {
  std::vector<std::string> chunks;
  for (char c : text) chunks.emplace_back(1, c);
  return chunks;
}

// One input and all that a reader should make of it. Bodies that came before an error are expected
// too, since an error does not take back what was already returned.
struct FramingCase {
  std::string name;
  std::vector<std::string> chunks;
  std::vector<std::string> bodies;  // read before the end or the error
  std::string error;                // the error's innermost message; empty: a clean end
  bool read_fails = false;
};

TEST(Framing, ReadsBodiesAndRefusesHostileHeaders) {
  // The line is 10 + 8192 + 2 = 8204 bytes, past the limit of 8192 that counts the "\r\n".
  const std::string huge_line = "X-Filler: " + std::string(kMaxHeaderLine, 'a') + "\r\n";
  std::string many_lines;
  // The bound is inclusive, so this makes 33 lines; the 33rd is refused before the Content-Length
  // line after them is reached.
  for (size_t i = 0; i <= kMaxHeaderLines; ++i) many_lines += "X-Filler: 1\r\n";
  std::string just_enough_lines;
  // Starting at 1 makes 31 lines. With the Content-Length line added by the case that is 32, the
  // most a message may have.
  for (size_t i = 1; i < kMaxHeaderLines; ++i) just_enough_lines += "X-Filler: 1\r\n";
  // Bodies of every size pass through one buffer the reader keeps: nothing of an earlier body
  // may show through a later one.
  const std::string large(100000, 'a');
  // The different last byte shows up a body that is shifted or cut short, which a run of equal
  // letters could hide.
  const std::string larger = std::string(300000, 'c') + "d";
  // The first body is larger than the 64 KiB input buffer, so part of it is read straight into the
  // body buffer. The third makes that buffer grow, and the one-byte bodies are read while it still
  // holds the bytes of a long one.
  const std::string kept = frame(large) + frame("b") + frame(larger) + frame("e");
  // The cuts of the kept-buffer case fall at 70001, inside the first body, and at 101001, inside
  // the third. The first frame is 100026 bytes and the second 22, so the middle chunk carries the
  // end of one body, a whole small frame, and the header and first 927 bytes of the next body.
  const std::vector<FramingCase> cases = {
      {"one frame", {"Content-Length: 2\r\n\r\n{}"}, {"{}"}, ""},
      {"large, small, larger and small bodies through the kept buffer",
       {kept.substr(0, 70001), kept.substr(70001, 31000), kept.substr(101001)},
       {large, "b", larger, "e"},
       ""},
      {"no input at all", {}, {}, ""},
      {"names in any case, other headers ignored",
       {"content-LENGTH: 3\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\nX-Other: 1\r\n\r\n[1]"},
       {"[1]"},
       ""},
      {"blanks around the value", {"Content-Length:\t 2 \r\n\r\n{}"}, {"{}"}, ""},
      {"one frame over many reads", bytewise("Content-Length: 5\r\n\r\nabcde"), {"abcde"}, ""},
      {"two frames in one read", {"Content-Length: 1\r\n\r\naContent-Length: 2\r\n\r\nbc"}, {"a", "bc"}, ""},
      {"an empty body", {"Content-Length: 0\r\n\r\n"}, {""}, ""},
      {"32 header lines", {just_enough_lines + "Content-Length: 1\r\n\r\nx"}, {"x"}, ""},
      {"no Content-Length", {"Content-Type: x\r\n\r\n{}"}, {}, "a message has no Content-Length header"},
      {"repeated Content-Length",
       {"Content-Length: 2\r\ncontent-length: 2\r\n\r\n{}"},
       {},
       "a message has more than one Content-Length header"},
      {"empty Content-Length", {"Content-Length: \r\n\r\n"}, {}, "Content-Length `` is not a decimal number"},
      {"signed Content-Length", {"Content-Length: +2\r\n\r\n{}"}, {}, "Content-Length `+2` is not a decimal number"},
      {"negative Content-Length", {"Content-Length: -2\r\n\r\n"}, {}, "Content-Length `-2` is not a decimal number"},
      {"hexadecimal Content-Length", {"Content-Length: 0x10\r\n\r\n"}, {}, "Content-Length `0x10` is not a decimal number"},
      {"two numbers", {"Content-Length: 1 2\r\n\r\n"}, {}, "Content-Length `1 2` is not a decimal number"},
      {"binary in the value",
       {std::string("Content-Length: 1\xff\r\n\r\n")},
       {},
       "Content-Length `1\\xFF` is not a decimal number"},
      {"overflowing Content-Length",
       {"Content-Length: 99999999999999999999999999\r\n\r\n"},
       {},
       "Content-Length 99999999999999999999999999 exceeds the limit of 536870912 bytes"},
      {"Content-Length over the limit",
       {"Content-Length: 536870913\r\n\r\n"},
       {},
       "Content-Length 536870913 exceeds the limit of 536870912 bytes"},
      // The limit itself is accepted, and nothing of its size is allocated before the bytes come.
      {"Content-Length at the limit, body missing",
       {"Content-Length: 536870912\r\n\r\nab"},
       {},
       "end of input inside a message body, after 2 of 536870912 bytes"},
      {"a header line over the limit", {huge_line}, {}, "a header line is longer than 8192 bytes"},
      {"too many header lines", {many_lines + "Content-Length: 1\r\n\r\nx"}, {}, "a message has more than 32 header lines"},
      {"a line ended by a bare newline", {"Content-Length: 2\n\n{}"}, {}, "header line `Content-Length: 2\\x0A` is not ended by \\r\\n"},
      {"a garbage header", {"hello\r\n\r\n"}, {}, "malformed header line `hello`"},
      {"end of input in the headers", {"Content-Length: 2\r\n"}, {}, "end of input inside the message headers"},
      {"end of input in a header line", {"Content-Len"}, {}, "end of input inside the message headers"},
      {"end of input in a body",
       {"Content-Length: 2\r\n\r\n{}", "Content-Length: 5\r\n\r\n{}"},
       {"{}"},
       "end of input inside a message body, after 2 of 5 bytes"},
      {"a read error between frames",
       {"Content-Length: 2\r\n\r\n{}"},
       {"{}"},
       std::make_error_code(std::errc::io_error).message(),
       true},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new source and reader, because a reader that gave an error must not be used
    // again. Within a case one reader serves all frames, so buffered bytes and the kept body
    // buffer pass from message to message.
    ChunkSource source(c.chunks, c.read_fails);
    FrameReader reader(source);
    std::vector<std::string> bodies;
    std::string error;
    while (true) {
      Result<std::optional<std::string>> next = reader.next();
      if (!next.ok()) {
        // The innermost message is compared, so context added around an error does not matter. For
        // the failing read this is the text of the error code, which the table takes from the
        // standard library as its wording depends on the platform.
        error = std::string(next.error().chain().back());
        break;
      }
      // Only a missing value is the end. An empty body is a value and is collected, as the case
      // with Content-Length 0 expects.
      if (!*next) break;
      bodies.push_back(std::move(**next));
    }
    EXPECT_EQ(bodies, c.bodies);
    // error is still empty after a clean end, so a case that expects none also fails on an
    // unexpected error.
    EXPECT_EQ(error, c.error);
  }
}

TEST(Framing, FramesABody) {
  EXPECT_EQ(frame("{}"), "Content-Length: 2\r\n\r\n{}");
  // The text has 9 characters but 10 bytes, as the accented letter takes two in UTF-8. Counting
  // characters would give a header that is one short.
  const std::string text = "{\"a\":\"\xc3\xa9\"}";
  EXPECT_EQ(frame(text), "Content-Length: 10\r\n\r\n" + text);
}

// What a body decodes to: the kind of message, its id, and for a malformed body the answer's
// code.
struct DecodeCase {
  std::string name;
  std::string body;
  std::string kind;  // "request", "notification", "response" or "malformed"
  // Null stands both for no id and for an id that is null.
  Json id;           // the message's id, or the answer's id (null when none)
  int code = 0;      // the answer's error code for "malformed"
};

TEST(Message, DecodesMessagesAndAnswersTheRest) {
  // Bodies that cannot be read as JSON are answered with a parse error and a null id. Bodies that
  // are JSON but no valid message are answered as invalid requests, and keep their id when it is
  // usable: 1 for the missing version, but null for the id 1.5.
  const std::vector<DecodeCase> cases = {
      {"request with a number id", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", "request", 1},
      {"request with a string id", R"({"jsonrpc":"2.0","id":"a","method":"m"})", "request", "a"},
      {"request with array params", R"({"jsonrpc":"2.0","id":2,"method":"m","params":[1]})", "request", 2},
      {"notification", R"({"jsonrpc":"2.0","method":"exit"})", "notification", nullptr},
      {"notification with null params", R"({"jsonrpc":"2.0","method":"exit","params":null})", "notification",
       nullptr},
      {"response with a null result", R"({"jsonrpc":"2.0","id":3,"result":null})", "response", 3},
      {"response with an error", R"({"jsonrpc":"2.0","id":"x","error":{"code":-1,"message":"no"}})", "response",
       "x"},
      {"response to an unreadable request", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"p"}})",
       "response", nullptr},
      {"not JSON", "Content-Length: 3", "malformed", nullptr, error_code::kParseError},
      {"empty body", "", "malformed", nullptr, error_code::kParseError},
      {"truncated JSON", R"({"jsonrpc":"2.0","id":1,)", "malformed", nullptr, error_code::kParseError},
      {"not UTF-8", "{\"jsonrpc\":\"2.0\",\"method\":\"\xff\"}", "malformed", nullptr, error_code::kParseError},
      {"an escaped character", R"({"jsonrpc":"2.0","method":"\u00e9"})", "notification", nullptr},
      {"deep nesting", std::string(300, '[') + std::string(300, ']'), "malformed", nullptr, error_code::kParseError},
      {"number out of range", R"({"jsonrpc":"2.0","id":1e999,"method":"m"})", "malformed", nullptr,
       error_code::kParseError},
      {"not an object", "[1,2]", "malformed", nullptr, error_code::kInvalidRequest},
      {"no version", R"({"id":1,"method":"m"})", "malformed", 1, error_code::kInvalidRequest},
      {"wrong version", R"({"jsonrpc":"1.0","id":"v","method":"m"})", "malformed", "v",
       error_code::kInvalidRequest},
      {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", "malformed", nullptr,
       error_code::kInvalidRequest},
      {"null request id", R"({"jsonrpc":"2.0","id":null,"method":"m"})", "malformed", nullptr,
       error_code::kInvalidRequest},
      {"method not a string", R"({"jsonrpc":"2.0","id":4,"method":5})", "malformed", 4,
       error_code::kInvalidRequest},
      {"scalar params", R"({"jsonrpc":"2.0","id":5,"method":"m","params":3})", "malformed", 5,
       error_code::kInvalidRequest},
      {"id only", R"({"jsonrpc":"2.0","id":6})", "malformed", 6, error_code::kInvalidRequest},
      {"result and error", R"({"jsonrpc":"2.0","id":7,"result":1,"error":{"code":1,"message":"m"}})", "malformed",
       7, error_code::kInvalidRequest},
      {"error without a code", R"({"jsonrpc":"2.0","id":8,"error":{"message":"m"}})", "malformed", 8,
       error_code::kInvalidRequest},
      {"empty object", "{}", "malformed", nullptr, error_code::kInvalidRequest},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::variant<Message, MalformedMessage> decoded = decode_message(c.body);
    if (const auto* malformed = std::get_if<MalformedMessage>(&decoded)) {
      // The reason is printed when a body that should have decoded was refused.
      EXPECT_EQ(c.kind, "malformed") << malformed->reason;
      // ASSERT rather than EXPECT, because the next lines dereference the error; a failure here
      // ends the whole test, later cases included.
      ASSERT_TRUE(malformed->answer.error.has_value());
      EXPECT_EQ(malformed->answer.error->code, c.code);
      // The client is sent one of two fixed texts, chosen by the code. The detail is in reason,
      // which only has to be non-empty here.
      EXPECT_EQ(malformed->answer.error->message, c.code == error_code::kParseError ? "Parse error" : "Invalid Request");
      // A default Json is null, so an answer without an id matches the nullptr of the table.
      EXPECT_EQ(malformed->answer.id ? id_json(*malformed->answer.id) : Json(), c.id);
      EXPECT_FALSE(malformed->reason.empty());
      // A malformed body has no message to encode back.
      continue;
    }
    const Message& message = std::get<Message>(decoded);
    if (const auto* request = std::get_if<Request>(&message)) {
      EXPECT_EQ(c.kind, "request");
      EXPECT_EQ(id_json(request->id), c.id);
    } else if (std::holds_alternative<Notification>(message)) {
      EXPECT_EQ(c.kind, "notification");
    } else {
      const auto& response = std::get<Response>(message);
      EXPECT_EQ(c.kind, "response");
      // Unlike a request, a response may have no id, which compares as null.
      EXPECT_EQ(response.id ? id_json(*response.id) : Json(), c.id);
    }
    // Encoding what was decoded gives the same JSON back, null params left out.
    Json original = Json::parse(c.body);
    if (original.contains("params") && original["params"].is_null()) original.erase("params");
    // Both sides are parsed again, so spacing, key order and the way a character is escaped do not
    // count: an escaped letter may come back as plain UTF-8.
    EXPECT_EQ(Json::parse(encode_message(message)), original);
  }
}

// True when `a` and `b` have the same type at every place (equal numbers of different kinds
// compare equal).
bool same_kinds(const Json& a, const Json& b) {
  // The equal sizes matter below: with them, finding each key of a in b proves that the key sets
  // are the same, and one index is valid in both arrays.
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!b.contains(it.key()) || !same_kinds(*it, b.at(it.key()))) return false;
    }
  } else if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same_kinds(a[i], b[i])) return false;
    }
  }
  // Scalars get here on their type alone; their values are left to the caller's own comparison.
  return true;
}

// The plain reader may turn down valid JSON, but what it takes must come out exactly as from the
// general one. A false in the table therefore does not mean that the body is invalid.
TEST(Message, ThePlainReaderReadsAsTheGeneralReaderOrLeavesTheBodyToIt) {
  // Nesting exactly at the limit is taken, and one level more is not.
  const std::string deep_ok = std::string(kMaxJsonNesting, '[') + std::string(kMaxJsonNesting, ']');
  const std::string too_deep = std::string(kMaxJsonNesting + 1, '[') + std::string(kMaxJsonNesting + 1, ']');
  struct Case {
    std::string body;
    bool read;  // whether the plain reader takes it
  };
  // Integers of 18 digits are taken, while 19 digits are left to the general reader even where
  // they would fit in 64 bits. 1e400 is too large for a double and is turned down; 1e-400 only
  // underflows and is taken. Raw literals pass their escapes on as written. The last body gives
  // its length of 5, since a plain literal would end at the null byte.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"a":[1,-2,0,-0,3.5,-1e3,2E-2,true,false,null]}})", true},
      {" \t\r\n{ \"a\" : [ ] , \"b\" : { } } \n", true},
      {R"({"a":1,"a":2})", true},  // the last of a repeated key
      {R"("x\"y\\z\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00\u0000")", true},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", true},
      {"123456789012345678", true},
      {"-123456789012345678", true},
      {"1234567890123456789", false},  // 19 digits: left to the general reader
      {"18446744073709551616", false},
      {"1e400", false},
      {"1e-400", true},
      {deep_ok, true},
      {too_deep, false},
      {"", false},
      {"   ", false},
      {"\xef\xbb\xbf{}", false},  // a byte-order mark
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[-]", false},
      {"[+1]", false},
      {"{'a':1}", false},
      {"{\"a\" 1}", false},
      {"[1 2]", false},
      {"nul", false},
      {"truex", false},
      {"{} {}", false},
      {"\"a\nb\"", false},         // a raw control character
      {"\"\\x\"", false},          // an unknown escape
      {"\"\\u12\"", false},        // a short \\u escape
      {"\"\\ud800\"", false},      // a high surrogate alone
      {"\"\\ud800\\u0041\"", false},
      {"\"\\udc00\"", false},      // a low surrogate alone
      {"\"\xc3\"", false},           // cut UTF-8
      {"\"\xed\xa0\x80\"", false},   // an encoded surrogate
      {"\"\xc0\xaf\"", false},        // an overlong form
      {"\"abc", false},
      {"\"abc\\", false},
      {std::string("[1,\0]", 5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::optional<Json> plain = read_plain_json(c.body);
    // Checked both ways, so a body that should be read quickly cannot drop to the general reader
    // unnoticed.
    EXPECT_EQ(plain.has_value(), c.read);
    // Bodies turned down are not parsed below, as many are invalid and Json::parse would throw.
    if (!plain) continue;
    Json general = Json::parse(c.body);
    EXPECT_EQ(*plain, general);
    EXPECT_TRUE(same_kinds(*plain, general));  // unsigned, signed and float numbers too
  }
}

// The envelope of `message` as a JSON object, written by the library's own serializer.
std::string dumped(const Message& message) {
  Json object = {{"jsonrpc", "2.0"}};
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        // The branch is chosen at compile time because the alternatives have different members: a
        // Notification has no id, so an ordinary if would not compile for it.
        if constexpr (std::is_same_v<T, Request>) {
          object["id"] = id_json(m.id);
          object["method"] = m.method;
          // Null params count as absent and get no key.
          if (!m.params.is_null()) object["params"] = m.params;
        } else if constexpr (std::is_same_v<T, Notification>) {
          object["method"] = m.method;
          if (!m.params.is_null()) object["params"] = m.params;
        } else {
          // A response without an id still gets the key, with null as its value.
          object["id"] = m.id ? id_json(*m.id) : Json();
          // Exactly one of error and result is written, and an error comes first when both are
          // set.
          if (m.error) {
            Json error = {{"code", m.error->code}, {"message", m.error->message}};
            if (m.error->data) error["data"] = *m.error->data;
            object["error"] = std::move(error);
          } else {
            // A missing result is written as null, so that a response without an error still has a
            // result.
            object["result"] = m.result ? *m.result : Json();
          }
        }
      },
      message);
  // Without indentation and with non-ASCII text left as it is. The replace handler puts U+FFFD for
  // broken UTF-8, where the default handler would throw.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(Message, EncodesByteForByteAsTheLibrarySerializer) {
  std::string controls;
  // Built one byte at a time because the first is the null byte, which would end a literal.
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  // The broken text is written as two literals because "\xc3b" would be read as one longer hex
  // escape. The key with a bad byte and a newline checks that keys are escaped like values, and
  // the integers include both ends of the 64-bit range.
  const Json values = {
      {"controls", controls + "\x7f\"\\/ end"},
      {"text", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \"q\"\n\tx"},
      {"broken",
       "a\xff\xc3"
       "b\xe2\x82"},
      {"\xffkey\n", {1, -2, 0, UINT64_MAX, INT64_MIN, 1.5, -0.25, 1e300, true, false, nullptr}},
      {"nested", {{"b", Json::array()}, {"a", Json::object()}, {"c", {{"d", {{"e", "f"}}}}}}},
  };
  // These cover messages with and without params, number and string ids, and errors with and
  // without data. The response with neither id nor result must give null for both.
  const std::vector<Message> messages = {
      Request{.id = int64_t{7}, .method = "m\x01", .params = values},
      Request{.id = std::string("s\"id"), .method = "m"},
      Notification{.method = "textDocument/publishDiagnostics", .params = values},
      Notification{.method = "exit"},
      Response{.id = RequestId{int64_t{3}}, .result = values},
      Response{.id = std::nullopt, .result = std::nullopt},
      Response{.id = RequestId{std::string("x")}, .error = ResponseError{.code = -32600, .message = "bad\n\xff", .data = values}},
      Response{.id = RequestId{int64_t{4}}, .error = ResponseError{.code = 1, .message = "plain"}},
  };
  // Equal bytes are required here, so key order and number format count as well as the values.
  for (const Message& message : messages) EXPECT_EQ(encode_message(message), dumped(message));
}

// A string is written eight bytes at a time between the bytes it escapes: each byte that is
// escaped, or only nearly so, at every place in and across such a stretch.
TEST(Message, WritesStringsByteForByteWhereverTheEscapesFall) {
  // Besides the bytes that are escaped, these are their neighbours: the space just after the last
  // control character, "!" and "#" around the quote, "[" and "]" around the backslash. The null
  // byte needs the counted constructor, as a literal "\0" would give an empty string.
  const std::vector<std::string> specials = {"\"", "\\", "\n", "\x1f", std::string(1, '\0'), " ",   "!",
                                             "#",  "[",  "]",  "\x7f", "\xc3\xa9",           "\xff"};
  for (const std::string& special : specials) {
    // Places 0 to 17 cover two stretches of eight bytes and the start of a third.
    for (size_t at = 0; at < 18; ++at) {
      // The special comes last in the text, then one byte before the end, then inside a text of 24
      // bytes, so it is met both in full stretches and in a shorter rest.
      for (size_t length : {at + special.size(), at + special.size() + 1, size_t{24}}) {
        if (length < at + special.size()) continue;
        std::string text(length, 'a');
        // Replaces as many bytes as it puts in, so the text keeps its length.
        text.replace(at, special.size(), special);
        std::string written;
        append_json_string(text, written);
        // On a failure the special is printed with non-ASCII characters escaped, so that the
        // report is readable whichever byte it was.
        EXPECT_EQ(written, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace))
            << "special " << Json(special).dump(-1, ' ', true, Json::error_handler_t::replace) << " at "
            << at;
      }
    }
  }
}

TEST(Message, EncodesAnswersToUnreadableRequestsWithANullId) {
  std::variant<Message, MalformedMessage> decoded = decode_message("nonsense");
  // The reference points into decoded, which must therefore outlive it.
  const Response& answer = std::get<MalformedMessage>(decoded).answer;
  EXPECT_EQ(Json::parse(encode_message(answer)),
            Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
}

TEST(Message, RendersLongMessagesCutAtACharacterBoundary) {
  // Two-byte characters throughout, so the cut point falls inside one either way.
  std::string text;
  // 200 characters make 400 bytes.
  for (int i = 0; i < 200; ++i) text += "\xc3\xa9";
  Notification note{.method = "m", .params = {{"text", text}}};
  const std::string rendered = render_message(Message(note));
  // The 3 is for the dots, which are added after the cut.
  EXPECT_LE(rendered.size(), kRenderLimit + 3);
  EXPECT_TRUE(rendered.ends_with("..."));
  // A cut between the two bytes of a character would leave half of it behind, and the text would
  // no longer be valid UTF-8.
  EXPECT_TRUE(is_valid_utf8(rendered));
  // A message within the limit is rendered whole, with no dots.
  EXPECT_EQ(render_message(Message(Notification{.method = "exit"})), R"({"jsonrpc":"2.0","method":"exit"})");
}

}  // namespace
}  // namespace velin::server::lsp
