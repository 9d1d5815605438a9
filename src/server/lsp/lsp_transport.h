// The connection between the server and its client, and the transport that carries it over two
// file descriptors (standard input and output for `velin server`).
//
// The transport runs three threads, joined by rendezvous channels:
//   writer  "LspServerWriter"  takes each message the server sends, writes it framed, and passes
//                              it on to the dropper; ends when its channel closes or at the first
//                              write error.
//   dropper "LspServerDrops"   releases each written message; ends when the writer does.
//   reader  "LspServerReader"  reads one framed message at a time and hands it to the server;
//                              ends after forwarding `exit`, at the end of input, at a read or
//                              framing error, or when the server no longer takes messages.
// Because the channels hold nothing, the reader is never more than one message ahead of the
// server, and a message is written before the next one is accepted.
#pragma once

#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "server/lsp/lsp_message.h"
#include "server/lsp/rendezvous.h"
#include "support/result.h"

namespace velin::server::lsp {

/// The server's end: messages to the client, and what arrives from it.
struct Connection {
  RendezvousSender<Message> sender;
  RendezvousReceiver<Incoming> receiver;
};

/// The client's end of an in-memory connection.
struct ClientEnd {
  RendezvousSender<Incoming> sender;
  RendezvousReceiver<Message> receiver;
};

/// A connection with no transport behind it: what the server sends arrives at the client end
/// and the other way round.
std::pair<Connection, ClientEnd> memory_connection();

/// The three transport threads over `in_fd` and `out_fd` (neither is closed by the transport).
class FdTransport {
 public:
  /// Starts the writer, then the dropper, then the reader.
  FdTransport(int in_fd, int out_fd);
  FdTransport(const FdTransport&) = delete;
  FdTransport& operator=(const FdTransport&) = delete;
  /// Threads that were not joined are detached: each holds its own share of the transport's
  /// state. A process that could not join them should end without unwinding.
  ~FdTransport();

  /// The server's end of the connection; once.
  Connection take_connection();

  /// Once the server's connection is released: stops the reader if it still waits for input,
  /// then waits for the reader, the dropper and the writer in that order. A reader error stops
  /// the joining at once (`all_joined()` stays false); a writer error comes after all three
  /// joins. Either takes the context "joining server I/O threads".
  Result<void> join();
  bool all_joined() const { return joined_; }

  /// The error the reader has already ended with, if it has; never waits. It joins the reader
  /// when it has ended.
  std::optional<Error> reader_failure();

  struct Shared;

 private:
  void wake_reader();

  std::shared_ptr<Shared> shared_;
  std::optional<Connection> connection_;
  std::thread writer_;
  std::thread dropper_;
  std::thread reader_;
  bool joined_ = false;
};

}  // namespace velin::server::lsp
