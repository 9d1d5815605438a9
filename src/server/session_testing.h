// A fake client for the server's tests: `run_server` on its own thread over an in-memory
// connection, with the test sending and receiving the client's messages.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rules/all/factory.h"
#include "server/server.h"

namespace velin::server::fake_client {

using namespace std::chrono_literals;

inline Incoming request(RequestId id, std::string method, Json params = nullptr) {
  return Message(Request{std::move(id), std::move(method), std::move(params)});
}

inline Incoming notification(std::string method, Json params = nullptr) {
  return Message(Notification{std::move(method), std::move(params)});
}

inline Json initialize_params(Json capabilities = Json::object()) {
  return {{"processId", nullptr}, {"capabilities", capabilities}};
}

// `run_server` on its own thread, with the test as its client.
class Session {
 public:
  explicit Session(ServerOptions options = {}) {
    auto [connection, client] = memory_connection();
    client_ = std::move(client);
    if (!options.factory) options.factory = rules::all::factory();
    options.log = [this](std::string_view line) {
      std::lock_guard guard(lock_);
      lines_.emplace_back(line);
    };
    server_ = std::thread([this, options, c = std::move(connection)]() mutable {
      outcome_ = run_server(std::move(c), options);
    });
  }
  ~Session() {
    client_.sender.close();
    client_.receiver.close();
    if (server_.joinable()) server_.join();
  }

  void send(Incoming message) { ASSERT_TRUE(client_.sender.send(std::move(message))); }

  /// The next message from the server as JSON; a test failure (and null) when none comes.
  Json receive() {
    Received<Message> got = client_.receiver.receive_for(10s);
    if (got.status != ReceiveStatus::kMessage) {
      ADD_FAILURE() << "no message from the server";
      return nullptr;
    }
    return Json::parse(encode_message(*got.message));
  }

  /// Completes the handshake with `capabilities` and gives the initialize result.
  Json initialize(Json capabilities = Json::object()) {
    send(request(1, "initialize", initialize_params(std::move(capabilities))));
    Json answer = receive();
    send(notification("initialized", Json::object()));
    return answer.value("result", Json());
  }

  /// Waits for the server to end: the client hangs up first unless `hang_up` is false.
  Result<void> finish(bool hang_up = true) {
    if (hang_up) client_.sender.close();
    server_.join();
    return outcome_;
  }

  /// True when the server has sent nothing more once it ended.
  bool sent_nothing_more() { return client_.receiver.receive().status == ReceiveStatus::kDisconnected; }

  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

  ClientEnd& client() { return client_; }

 private:
  ClientEnd client_;
  std::thread server_;
  Result<void> outcome_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace velin::server::fake_client
