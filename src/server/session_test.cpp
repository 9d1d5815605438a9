// The handshake and the message loop against a fake client on an in-memory connection.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/server.h"
#include "server/session_testing.h"

namespace velin::server {
namespace {

using namespace std::chrono_literals;
using fake_client::initialize_params;
using fake_client::notification;
using fake_client::request;
using fake_client::Session;

std::vector<std::string> chain(const Result<void>& outcome) {
  if (outcome.ok()) return {};
  std::vector<std::string> messages;
  for (std::string_view m : outcome.error().chain()) messages.emplace_back(m);
  return messages;
}

TEST(Handshake, AnswersRequestsBeforeInitializeAndStillAcceptsIt) {
  Session session;
  session.send(notification("textDocument/didOpen", Json::object()));  // ignored
  session.send(request(7, "shutdown"));
  Json refused = session.receive();
  EXPECT_EQ(refused["id"], 7);
  EXPECT_EQ(refused["error"]["code"], -32002);
  EXPECT_EQ(refused["error"]["message"],
            R"(expected initialize request, got {"id":7,"jsonrpc":"2.0","method":"shutdown"})");
  Json result = session.initialize();
  EXPECT_EQ(result, server_capabilities(PositionEncoding::kUtf16));
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
  EXPECT_TRUE(session.lines().empty());
}

TEST(Handshake, AnswersAMalformedBodyAndGoesOn) {
  Session session;
  session.send(MalformedMessage{.answer = {.error = ResponseError{.code = -32700, .message = "Parse error"}},
                                .reason = "the body is not JSON"});
  EXPECT_EQ(session.receive(),
            Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
  EXPECT_EQ(session.initialize()["serverInfo"]["name"], "velin");
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
  EXPECT_EQ(session.lines(), std::vector<std::string>{"velin server: dropped message: the body is not JSON"});
}

TEST(Handshake, NegotiatesThePositionEncoding) {
  struct Case {
    std::string name;
    Json capabilities;
    std::string encoding;
  };
  const std::vector<Case> cases = {
      {"utf-8 listed after utf-16", {{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}}, "utf-8"},
      {"utf-8 in capitals", {{"general", {{"positionEncodings", {"UTF-8"}}}}}, "utf-16"},
      {"utf-32 only", {{"general", {{"positionEncodings", {"utf-32"}}}}}, "utf-16"},
      {"an empty list", {{"general", {{"positionEncodings", Json::array()}}}}, "utf-16"},
      {"no general capabilities", Json::object(), "utf-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<ClientCapabilities> client = decode_initialize_params(initialize_params(c.capabilities));
    ASSERT_TRUE(client.ok()) << client.error().to_string();
    EXPECT_EQ(protocol_name(negotiate_position_encoding(*client)), c.encoding);
  }
  Session session;
  Json result = session.initialize({{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}});
  EXPECT_EQ(result, Json::parse(R"({"capabilities":{"positionEncoding":"utf-8","textDocumentSync":1,
      "documentFormattingProvider":true},"serverInfo":{"name":"velin","version":"0.10.1"}})"));
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
}

TEST(Handshake, RefusesParamsThatDoNotDecodeWithoutAnswering) {
  struct Case {
    std::string name;
    Json params;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"no capabilities", {{"processId", 1}}, "missing field `capabilities`"},
      {"no params", nullptr, "invalid type: expected the initialize params object"},
      {"a string process id", {{"processId", "1"}, {"capabilities", Json::object()}},
       "invalid type at `processId`: expected an integer or null"},
      {"a numeric dynamic registration",
       initialize_params({{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", 1}}}}}}),
       "invalid type at `capabilities.workspace.didChangeWatchedFiles.dynamicRegistration`: expected a boolean"},
      {"encodings that are not strings", initialize_params({{"general", {{"positionEncodings", {8}}}}}),
       "invalid type at `capabilities.general.positionEncodings`: expected an array of strings"},
      {"an unknown trace", {{"capabilities", Json::object()}, {"trace", "loud"}},
       "invalid value at `trace`: expected \"off\", \"messages\" or \"verbose\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.send(request(1, "initialize", c.params));
    EXPECT_EQ(chain(session.finish(false)), (std::vector<std::string>{"decoding initialize params", c.cause}));
    EXPECT_TRUE(session.sent_nothing_more());
  }
}

TEST(Handshake, EndsOnAnythingButInitializedAfterTheAnswer) {
  Session session;
  session.send(request(1, "initialize", initialize_params()));
  session.receive();
  session.send(request(2, "shutdown"));
  EXPECT_EQ(chain(session.finish(false)),
            (std::vector<std::string>{"finishing language-server handshake",
                                      R"(expected initialized notification, got: {"id":2,"jsonrpc":"2.0","method":"shutdown"})"}));
}

TEST(Handshake, EndsOnExitAResponseOrAHangUpBeforeInitialize) {
  {
    Session session;
    session.send(notification("exit"));
    EXPECT_EQ(chain(session.finish(false)),
              (std::vector<std::string>{"starting language-server handshake",
                                        R"(expected initialize request, got {"jsonrpc":"2.0","method":"exit"})"}));
  }
  {
    Session session;
    session.send(Message(success_response(3, nullptr)));
    EXPECT_EQ(chain(session.finish(false)),
              (std::vector<std::string>{"starting language-server handshake",
                                        R"(expected initialize request, got {"id":3,"jsonrpc":"2.0","result":null})"}));
  }
  {
    // The one-second poll just waits again; the hang-up after it ends the run.
    ServerOptions options;
    options.handshake.initialize_poll = 5ms;
    Session session(options);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(chain(session.finish()),
              (std::vector<std::string>{"starting language-server handshake", "disconnected channel"}));
  }
  {
    Session session;
    session.send(request(1, "initialize", initialize_params()));
    session.receive();
    EXPECT_EQ(chain(session.finish()),
              (std::vector<std::string>{"finishing language-server handshake", "disconnected channel"}));
  }
}

TEST(Handshake, RegistersTheWatchOnlyForExactlyTrueDynamicRegistration) {
  struct Case {
    std::string name;
    Json capabilities;
    bool registers;
  };
  const std::vector<Case> cases = {
      {"dynamic registration", {{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}}, true},
      {"declined", {{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", false}}}}}}, false},
      {"not mentioned", {{"workspace", {{"didChangeWatchedFiles", Json::object()}}}}, false},
      {"no workspace", Json::object(), false},
  };
  const Json registration = Json::parse(R"({"jsonrpc":"2.0","id":"velin/register-config-watch",
      "method":"client/registerCapability","params":{"registrations":[{"id":"velin-config-watch",
      "method":"workspace/didChangeWatchedFiles","registerOptions":{"watchers":[
      {"globPattern":"**/velin.toml"},{"globPattern":"**/.config/velin.toml"},{"globPattern":"**/pyproject.toml"}]}}]}})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.initialize(c.capabilities);
    if (c.registers) {
      EXPECT_EQ(session.receive(), registration);
      // The client's answer is dropped without a word.
      session.send(Message(success_response("velin/register-config-watch", nullptr)));
    }
    // The next thing the server says answers this request, not a registration.
    session.send(request(9, "workspace/symbol", Json::object()));
    EXPECT_EQ(session.receive()["id"], 9);
    session.send(notification("exit"));
    EXPECT_TRUE(session.finish().ok());
    EXPECT_TRUE(session.lines().empty());
  }
}

TEST(Loop, AnswersRequestsItDoesNotServe) {
  Session session;
  session.initialize();
  struct Case {
    std::string method;
    Json params;
    Json answer;
  };
  const Json document = {{"uri", "file:///a.py"}};
  const std::vector<Case> cases = {
      {"textDocument/rangeFormatting", Json::object(),
       {{"code", -32601}, {"message", "unsupported request `textDocument/rangeFormatting`"}}},
      {"textDocument/formatting", {{"textDocument", document}},
       {{"code", -32602}, {"message", "malformed `textDocument/formatting` request: missing field `options`"}}},
      {"textDocument/formatting", {{"textDocument", document}, {"options", {{"tabSize", -4}, {"insertSpaces", true}}}},
       {{"code", -32602},
        {"message",
         "malformed `textDocument/formatting` request: invalid type at `options.tabSize`: expected an unsigned "
         "32-bit integer"}}},
      {"textDocument/formatting",
       {{"textDocument", document}, {"options", {{"tabSize", 4}, {"insertSpaces", true}, {"x", 1.5}}}},
       {{"code", -32602},
        {"message",
         "malformed `textDocument/formatting` request: invalid type at `options.x`: expected a boolean, an integer "
         "or a string"}}},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    session.send(request(++id, c.method, c.params));
    Json answer = session.receive();
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(answer["error"], c.answer);
  }
  session.send(request("f", "textDocument/formatting",
                       {{"textDocument", document}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}));
  EXPECT_EQ(session.receive(), Json::parse(R"({"jsonrpc":"2.0","id":"f","result":null})"));
  session.send(notification("textDocument/didSave", Json::object()));
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
  EXPECT_TRUE(session.lines().empty());
}

TEST(Loop, ShutsDownThenExits) {
  Session session;
  session.initialize();
  session.send(request(2, "shutdown"));
  EXPECT_EQ(session.receive(), Json::parse(R"({"jsonrpc":"2.0","id":2,"result":null})"));
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish(false).ok());
  EXPECT_TRUE(session.lines().empty());
  EXPECT_TRUE(session.sent_nothing_more());
}

TEST(Loop, ReportsAFailedShutdownHandshakeAndEndsAllTheSame) {
  {
    Session session;
    session.initialize();
    session.send(request(2, "shutdown"));
    session.receive();
    session.send(request(3, "textDocument/formatting", Json::object()));
    EXPECT_TRUE(session.finish(false).ok());
    EXPECT_EQ(session.lines(),
              std::vector<std::string>{"velin server: shutdown handshake failed: unexpected message during shutdown: "
                                       R"({"id":3,"jsonrpc":"2.0","method":"textDocument/formatting","params":{}})"});
  }
  {
    ServerOptions options;
    options.loop.exit_wait = 20ms;
    Session session(options);
    session.initialize();
    session.send(request(2, "shutdown"));
    session.receive();
    EXPECT_TRUE(session.finish(false).ok());
    EXPECT_EQ(session.lines(),
              std::vector<std::string>{"velin server: shutdown handshake failed: timed out waiting for exit notification"});
  }
  {
    Session session;
    session.initialize();
    session.send(request(2, "shutdown"));
    session.receive();
    EXPECT_TRUE(session.finish().ok());
    EXPECT_EQ(session.lines(), std::vector<std::string>{"velin server: shutdown handshake failed: channel "
                                                        "disconnected waiting for exit notification"});
  }
}

TEST(Loop, EndsOnExitWithoutShutdownAndOnAHangUp) {
  {
    Session session;
    session.initialize();
    session.send(notification("exit"));
    EXPECT_TRUE(session.finish(false).ok());
  }
  {
    Session session;
    session.initialize();
    EXPECT_TRUE(session.finish().ok());
    EXPECT_TRUE(session.lines().empty());
  }
}

TEST(Loop, LogsAnAnswerThatCannotBeSent) {
  Session session;
  session.initialize();
  session.client().receiver.close();
  session.send(request(4, "textDocument/hover", Json::object()));
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish(false).ok());
  EXPECT_EQ(session.lines(),
            std::vector<std::string>{"velin server: request failed: sending message to client: the writer thread has "
                                     "stopped"});
}

// `handle_response` over one pending offer, with what it sent collected.
struct ResponseCase {
  std::string name;
  Response response;
  bool shows_form;
  bool offer_removed;
};

TEST(Loop, SettlesReportOffersByTheirAnswer) {
  const std::string key = "velin/notice-file:///a.py";
  const Json action = {{"title", "File a report"}};
  const std::vector<ResponseCase> cases = {
      {"file a report", success_response(key, action), true, true},
      {"a title in other letter case", success_response(key, {{"title", "file a report"}}), false, true},
      {"another title", success_response(key, {{"title", "Dismiss"}}), false, true},
      {"a null result", success_response(key, nullptr), false, true},
      {"no result at all", Response{.id = key}, false, true},
      {"a result that is no action", success_response(key, "File a report"), false, true},
      {"an error", error_response(key, -32800, "cancelled"), false, true},
      {"an unknown id", success_response("velin/notice-file:///b.py", action), false, false},
      {"a number id", success_response(17, action), false, false},
      {"a null id", Response{.result = action}, false, false},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ServerState state;
    state.offers.pending[key] = Offer{.document_uri = "file:///a.py", .form_link = "https://example.com/form?x=1"};
    auto [connection, client] = memory_connection();
    Result<void> handled;
    std::thread server([&, conn = std::move(connection)]() mutable {
      handled = handle_response(conn, state, c.response);
      // A second answer with the same id finds nothing left to settle.
      if (handled.ok()) handled = handle_response(conn, state, c.response);
    });
    std::vector<Json> sent;
    while (true) {
      Received<Message> got = client.receiver.receive_for(10s);
      if (got.status != ReceiveStatus::kMessage) break;
      sent.push_back(Json::parse(encode_message(*got.message)));
    }
    server.join();
    EXPECT_TRUE(handled.ok());
    EXPECT_EQ(state.offers.pending.empty(), c.offer_removed);
    if (!c.shows_form) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Json::parse(R"({"jsonrpc":"2.0","id":"velin/form-file:///a.py","method":"window/showDocument",
        "params":{"uri":"https://example.com/form?x=1","external":true,"takeFocus":true}})"));
  }
}

}  // namespace
}  // namespace velin::server
