/*
 * Carries messages between a server and a client, either over two file descriptors or directly in
 * memory. Over descriptors, one thread reads, unframes and decodes input for the server, a second
 * encodes and writes what the server sends, and a third only destroys the messages already
 * written. The threads and the transport share one state object through a `shared_ptr`, so threads
 * detached by the destructor can outlive the transport. A byte in a wake pipe gets the reader out
 * of its wait for input; `join` and the destructor both send it after dropping a connection nobody
 * took.
 */
#include "server/lsp/lsp_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "server/lsp/lsp_framing.h"
#include "support/check.h"

namespace velin::server::lsp {

// The destructor closes the wake pipe only. `in_fd` and `out_fd` are borrowed, so they must stay
// open while a thread may still use them.
struct FdTransport::Shared {
  int in_fd = -1;
  int out_fd = -1;
  int wake_read = -1;  // becomes readable when the reader is to stop waiting for input
  int wake_write = -1;
  // Guards the fields below it while the threads run. `join` reads the errors without it, but only
  // after the thread that writes them has been joined.
  std::mutex lock;
  bool reader_done = false;
  std::optional<Error> reader_error;
  std::optional<Error> writer_error;

  ~Shared() {
    if (wake_read >= 0) ::close(wake_read);
    if (wake_write >= 0) ::close(wake_write);
  }
};

namespace {

constexpr const char* kJoinContext = "joining server I/O threads";
constexpr int kInputPipeSize = 1 << 20;

// Linux refuses thread names of more than 15 bytes; `LspServerReader` is exactly 15 long.
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// Reads the input descriptor, giving up (as an end of input) once the wake descriptor is
// readable.
class WakeableSource final : public ByteSource {
 public:
  WakeableSource(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}

  Result<size_t> read(char* buffer, size_t size) override {
    while (true) {
      pollfd fds[2] = {{.fd = fd_, .events = POLLIN, .revents = 0},
                       {.fd = wake_fd_, .events = POLLIN, .revents = 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Error::from_errno("failed to wait for input from the client");
      }
      // Checked before the input, so a stop request wins even when the client has sent more. Any
      // event counts, including a hang-up of the pipe.
      if (fds[1].revents != 0) {
        stopped_ = true;
        return size_t{0};
      }
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      // With a non-blocking descriptor a read can still find nothing after `poll`; both cases go
      // back to waiting.
      if (errno == EINTR || errno == EAGAIN) continue;
      return Error::from_errno("failed to read from the client");
    }
  }

  // Tells a requested stop from the client's own end of input, since `read` returns 0 for both.
  bool stopped() const { return stopped_; }

 private:
  int fd_;
  int wake_fd_;
  bool stopped_ = false;
};

// Only a notification counts; a request whose method is "exit" does not end the reading.
bool is_exit(const Incoming& incoming) {
  const auto* message = std::get_if<Message>(&incoming);
  const auto* notification = message ? std::get_if<Notification>(message) : nullptr;
  return notification && notification->method == "exit";
}

Result<void> read_messages(FdTransport::Shared& shared, RendezvousSender<Incoming>& to_server) {
  WakeableSource source(shared.in_fd, shared.wake_read);
  FrameReader frames(source);
  while (true) {
    Result<std::optional<std::string_view>> body = frames.next_view();
    // Looked at before `body`, because a stop in the middle of a message appears to the frame
    // reader as input that ended early, and that must not be reported as a failure.
    if (source.stopped()) return ok();
    if (!body.ok()) return std::move(body).error().context("reading a message from the client");
    if (!*body) return ok();
    std::variant<Message, MalformedMessage> decoded = decode_message(**body);
    Incoming incoming = std::visit([](auto&& m) { return Incoming(std::move(m)); }, std::move(decoded));
    // Worked out before the send, which moves the message away.
    const bool last = is_exit(incoming);
    if (!to_server.send(std::move(incoming))) {
      return Error::message("the server stopped taking messages from the client");
    }
    // Nothing is read after an exit, so the reader ends even if the client keeps its side open.
    if (last) return ok();
  }
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Error::from_errno("failed to write a message to the client");
    }
    // A write may take fewer bytes than offered: if 60 of 100 are taken, the next round offers the
    // remaining 40.
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return ok();
}

void run_reader(std::shared_ptr<FdTransport::Shared> shared, RendezvousSender<Incoming> to_server) {
  name_thread("LspServerReader");
  Result<void> outcome = read_messages(*shared, to_server);
  {
    // Recorded before the sender goes, so a server that sees the disconnection finds the cause.
    std::lock_guard guard(shared->lock);
    shared->reader_done = true;
    if (!outcome.ok()) shared->reader_error = std::move(outcome).error();
  }
  to_server.close();
}

void run_writer(std::shared_ptr<FdTransport::Shared> shared, RendezvousReceiver<Message> from_server,
                RendezvousSender<Message> to_dropper) {
  name_thread("LspServerWriter");
  while (true) {
    Received<Message> got = from_server.receive();
    if (got.status != ReceiveStatus::kMessage) break;
    Result<void> written = write_all(shared->out_fd, frame(encode_message(*got.message)));
    // The first failure ends the loop, as part of a frame may already be out and nothing written
    // after it could be told apart by the client.
    if (!written.ok()) {
      std::lock_guard guard(shared->lock);
      shared->writer_error = std::move(written).error();
      break;
    }
    (void)to_dropper.send(std::move(*got.message));
  }
  // Closing both ends here also covers the exit after a write error, when the server and the
  // dropper may still be using their sides.
  from_server.close();
  to_dropper.close();
}

// Each received message is a temporary that dies at the end of the loop condition, so the cost of
// freeing a large one falls on this thread and does not hold up the next write.
void run_dropper(RendezvousReceiver<Message> from_writer) {
  name_thread("LspServerDrops");
  while (from_writer.receive().status == ReceiveStatus::kMessage) {
  }
}

}  // namespace

// Needs no threads or descriptors: messages pass as values, without being encoded or framed.
std::pair<Connection, ClientEnd> memory_connection() {
  auto [to_client, client_receives] = rendezvous_channel<Message>();
  auto [client_sends, from_client] = rendezvous_channel<Incoming>();
  return {Connection{std::move(to_client), std::move(from_client)},
          ClientEnd{std::move(client_sends), std::move(client_receives)}};
}

FdTransport::FdTransport(int in_fd, int out_fd) : shared_(std::make_shared<Shared>()) {
  shared_->in_fd = in_fd;
  shared_->out_fd = out_fd;
  // A larger pipe lets a client write a big message in fewer, larger pieces, so the reader wakes
  // less often; descriptors that are no pipe refuse, which changes nothing.
  (void)::fcntl(in_fd, F_SETPIPE_SZ, kInputPipeSize);
  int wake[2];
  VELIN_CHECK(::pipe2(wake, O_CLOEXEC) == 0, "invariant: the transport's wake pipe can be made");
  // Both ends are stored before any thread starts, because the reader uses `wake_read` without
  // taking the lock.
  shared_->wake_read = wake[0];
  shared_->wake_write = wake[1];

  auto [to_writer, writer_receives] = rendezvous_channel<Message>();
  auto [to_dropper, dropper_receives] = rendezvous_channel<Message>();
  auto [reader_sends, from_reader] = rendezvous_channel<Incoming>();
  writer_ = std::thread(run_writer, shared_, std::move(writer_receives), std::move(to_dropper));
  dropper_ = std::thread(run_dropper, std::move(dropper_receives));
  reader_ = std::thread(run_reader, shared_, std::move(reader_sends));
  connection_ = Connection{std::move(to_writer), std::move(from_reader)};
}

FdTransport::~FdTransport() {
  // Threads not waited for hold their own share of the state; the reader is told to stop
  // waiting for input, and any of them still running is left to end with the process.
  connection_.reset();
  wake_reader();
  // After a complete `join` none of the threads is joinable and nothing happens here. Otherwise
  // they must be detached, since destroying a joinable `std::thread` ends the process.
  for (std::thread* thread : {&reader_, &dropper_, &writer_}) {
    if (thread->joinable()) thread->detach();
  }
}

void FdTransport::wake_reader() {
  // The byte is never read back, so the pipe stays readable and every later wait of the reader
  // stops as well. Sending it more than once changes nothing.
  const char stop = 1;
  (void)!::write(shared_->wake_write, &stop, 1);
}

Connection FdTransport::take_connection() {
  VELIN_CHECK(connection_.has_value(), "invariant: the transport's connection is taken once");
  Connection connection = std::move(*connection_);
  // A moved-from optional still holds a value, so without the reset a second call would pass the
  // check above.
  connection_.reset();
  return connection;
}

std::optional<Error> FdTransport::reader_failure() {
  {
    std::lock_guard guard(shared_->lock);
    // No value means either that the reader is still running or that it ended without an error.
    if (!shared_->reader_done || !shared_->reader_error) return std::nullopt;
  }
  // Joined after the lock is released; by now the reader has only its channel left to close, so
  // the wait is short.
  if (reader_.joinable()) reader_.join();
  return shared_->reader_error;
}

Result<void> FdTransport::join() {
  connection_.reset();
  wake_reader();
  if (reader_.joinable()) reader_.join();
  // A reader failure is returned before the other two threads are waited for; they stay joinable
  // and are detached by the destructor.
  if (shared_->reader_error) return shared_->reader_error->context(kJoinContext);
  // The dropper can finish only once the writer has closed its channel, so both waits depend on
  // the writer leaving its loop. Unlike the reader, these two are joined without a test, so `join`
  // must not be called again after it got this far.
  dropper_.join();
  writer_.join();
  joined_ = true;
  if (shared_->writer_error) return shared_->writer_error->context(kJoinContext);
  return ok();
}

}  // namespace velin::server::lsp
