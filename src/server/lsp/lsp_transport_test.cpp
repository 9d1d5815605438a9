/*
 * Checks the rendezvous channels on their own, then the transport built on them, with real pipes
 * in place of standard input and output. The channel tests play sender and receiver on separate
 * threads, since a send blocks until its message is taken. The transport tests write raw frames
 * into one pipe, receive the decoded messages from the connection and read the answers back from
 * the other pipe. Each of them releases its connection before it calls join, because the writer
 * runs until its channel closes.
 */
#include "server/lsp/lsp_transport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <string>
#include <thread>

#include "server/lsp/lsp_framing.h"
#include "server/lsp/rendezvous.h"

namespace velin::server::lsp {
namespace {

using namespace std::chrono_literals;

TEST(Rendezvous, ASendWaitsUntilTheReceiverTakesTheMessage) {
  auto [sender, receiver] = rendezvous_channel<int>();
  std::atomic<bool> delivered = false;
  std::thread producer([&, s = std::move(sender)]() mutable {
    EXPECT_TRUE(s.send(7));
    delivered = true;
  });
  // Nothing is taken for a while: the sender must still be waiting.
  std::this_thread::sleep_for(50ms);
  // The flag is set only after send returns, so false here means that the producer is still
  // blocked in send, or has not reached it.
  EXPECT_FALSE(delivered);
  Received<int> got = receiver.receive();
  ASSERT_EQ(got.status, ReceiveStatus::kMessage);
  EXPECT_EQ(*got.message, 7);
  producer.join();
  EXPECT_TRUE(delivered);
}

TEST(Rendezvous, ReportsDisconnectionOnBothSides) {
  {
    auto [sender, receiver] = rendezvous_channel<int>();
    // The copy raises the sender count to 2. Closing the original leaves 1, which keeps the
    // channel connected; closing the copy brings it to 0.
    RendezvousSender<int> copy = sender;
    sender.close();
    // One copy still open: a timed receive times out instead of reporting disconnection.
    EXPECT_EQ(receiver.receive_for(10ms).status, ReceiveStatus::kTimedOut);
    copy.close();
    EXPECT_EQ(receiver.receive().status, ReceiveStatus::kDisconnected);
    EXPECT_EQ(receiver.receive_for(10ms).status, ReceiveStatus::kDisconnected);
  }
  {
    auto [sender, receiver] = rendezvous_channel<int>();
    receiver.close();
    // With the receiver already gone, send fails at its first check and never puts the message on
    // offer.
    EXPECT_FALSE(sender.send(1));
  }
  {
    // A sender waiting for its message to be taken fails when the receiver goes meanwhile.
    auto [sender, receiver] = rendezvous_channel<int>();
    std::thread producer([s = std::move(sender)]() mutable { EXPECT_FALSE(s.send(1)); });
    // The pause gives the producer time to start waiting. Should it be slower, its send still
    // fails, so the result does not depend on timing.
    std::this_thread::sleep_for(20ms);
    receiver.close();
    producer.join();
  }
}

TEST(Rendezvous, SendersQueueBehindEachOther) {
  auto [sender, receiver] = rendezvous_channel<int>();
  std::vector<std::thread> producers;
  for (int i = 0; i < 4; ++i) {
    // The capture copies the sender on this thread, before the original is closed, so the count
    // cannot touch 0 while producers are still being started.
    producers.emplace_back([i, s = sender]() mutable { EXPECT_TRUE(s.send(i)); });
  }
  sender.close();
  int sum = 0;
  for (int i = 0; i < 4; ++i) {
    Received<int> got = receiver.receive_for(5s);
    ASSERT_EQ(got.status, ReceiveStatus::kMessage);
    sum += *got.message;
  }
  for (std::thread& producer : producers) producer.join();
  // Whichever waiting sender wakes first gets the empty slot, so the order is open and only the
  // sum is checked.
  EXPECT_EQ(sum, 0 + 1 + 2 + 3);
  EXPECT_EQ(receiver.receive().status, ReceiveStatus::kDisconnected);
}

// Two pipes standing in for standard input and output.
struct Pipes {
  // In both pairs, index 0 is the end to read from and index 1 the end to write to.
  int to_server[2];
  int from_server[2];
  Pipes() {
    EXPECT_EQ(::pipe2(to_server, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_server, O_CLOEXEC), 0);
  }
  ~Pipes() {
    for (int fd : {to_server[0], to_server[1], from_server[0], from_server[1]}) {
      // A test that closes an end itself sets it to -1, so it is not closed twice; by then the
      // number could belong to another descriptor.
      if (fd >= 0) ::close(fd);
    }
  }
  void write_input(std::string_view bytes) const {
    // One write call has to carry everything, so this suits input small enough for the pipe's
    // buffer.
    ASSERT_EQ(::write(to_server[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_input() {
    ::close(to_server[1]);
    to_server[1] = -1;
  }
  std::string read_output(size_t size) const {
    std::string out(size, '\0');
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(from_server[0], out.data() + got, size - got);
      // Output may arrive in pieces. End of file or an error ends the loop early, and the caller's
      // comparison then fails on the shorter string.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
  }
};

TEST(Transport, CarriesMessagesBothWaysAndStopsAnIdleReader) {
  Pipes pipes;
  FdTransport transport(pipes.to_server[0], pipes.from_server[1]);
  {
    Connection connection = transport.take_connection();
    // Both frames go out in one write, so the reader has to split them by their lengths. The
    // second is framed correctly but its body is not JSON: it must arrive as a MalformedMessage
    // and not end the reader.
    pipes.write_input(frame(R"({"jsonrpc":"2.0","id":1,"method":"m"})") + frame("not json"));
    Received<Incoming> first = connection.receiver.receive_for(10s);
    ASSERT_EQ(first.status, ReceiveStatus::kMessage);
    EXPECT_EQ(std::get<Request>(std::get<Message>(*first.message)).method, "m");
    Received<Incoming> second = connection.receiver.receive_for(10s);
    ASSERT_EQ(second.status, ReceiveStatus::kMessage);
    EXPECT_TRUE(std::holds_alternative<MalformedMessage>(*second.message));

    ASSERT_TRUE(connection.sender.send(success_response(1, nullptr)));
    const std::string expected = frame(R"({"id":1,"jsonrpc":"2.0","result":null})");
    EXPECT_EQ(pipes.read_output(expected.size()), expected);
  }
  // The input stays open: joining must not wait for the client to send or close anything.
  Result<void> joined = transport.join();
  EXPECT_TRUE(joined.ok());
  EXPECT_TRUE(transport.all_joined());
}

TEST(Transport, TheReaderStopsAfterExitAndAtTheEndOfInput) {
  for (bool with_exit : {true, false}) {
    SCOPED_TRACE(with_exit ? "exit" : "end of input");
    Pipes pipes;
    FdTransport transport(pipes.to_server[0], pipes.from_server[1]);
    Connection connection = transport.take_connection();
    if (with_exit) {
      pipes.write_input(frame(R"({"jsonrpc":"2.0","method":"exit"})"));
      // The exit message itself is still delivered; only the next receive reports disconnection.
      // The input pipe stays open in this case, so the end of input cannot be the cause.
      ASSERT_EQ(connection.receiver.receive_for(10s).status, ReceiveStatus::kMessage);
    } else {
      pipes.close_input();
    }
    EXPECT_EQ(connection.receiver.receive_for(10s).status, ReceiveStatus::kDisconnected);
    connection = {};
    EXPECT_TRUE(transport.join().ok());
  }
}

TEST(Transport, AFramingErrorEndsTheReaderWithItsCause) {
  Pipes pipes;
  FdTransport transport(pipes.to_server[0], pipes.from_server[1]);
  Connection connection = transport.take_connection();
  // No body follows: the length alone, above the limit of 512 MiB (536870912 bytes), must end the
  // reader.
  pipes.write_input("Content-Length: 99999999999999\r\n\r\n");
  // reader_failure never waits, so the test first waits for the disconnection that the reader's
  // end brings.
  EXPECT_EQ(connection.receiver.receive_for(10s).status, ReceiveStatus::kDisconnected);
  std::optional<Error> failure = transport.reader_failure();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->to_string(),
            "reading a message from the client: Content-Length 99999999999999 exceeds the limit of 536870912 bytes");
  connection = {};
  // The reader's error has already been fetched once, yet join must report it again, under its own
  // context.
  Result<void> joined = transport.join();
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error().chain().front(), "joining server I/O threads");
}

TEST(Transport, AWriteErrorIsTheJoinsError) {
  Pipes pipes;
  ::close(pipes.from_server[0]);
  // With no reading end left, a write to this pipe fails with EPIPE. SIGPIPE is ignored further
  // down because its default action would kill the test process.
  pipes.from_server[0] = -1;
  FdTransport transport(pipes.to_server[0], pipes.from_server[1]);
  {
    Connection connection = transport.take_connection();
    // The writer takes the message, then fails to write it and stops taking more.
    std::signal(SIGPIPE, SIG_IGN);
    (void)connection.sender.send(success_response(1, nullptr));
    // The first send may return before the write is attempted, so its result says nothing. The
    // second must fail, whether the writer has already gone or goes while this send waits.
    EXPECT_FALSE(connection.sender.send(success_response(2, nullptr)));
  }
  Result<void> joined = transport.join();
  ASSERT_FALSE(joined.ok());
  // Unlike a reader error, a write error is reported after all three threads are joined.
  EXPECT_TRUE(transport.all_joined());
  EXPECT_TRUE(joined.error().is_broken_pipe());
  EXPECT_EQ(joined.error().chain().front(), "joining server I/O threads");
}

}  // namespace
}  // namespace velin::server::lsp
