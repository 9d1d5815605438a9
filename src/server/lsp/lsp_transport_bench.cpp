// The transport's throughput: a `didOpen`-sized message (10 MB of document text) framed on a
// pipe, read, decoded and handed to the server's thread; and the framing and the decoding alone.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>

#include "server/lsp/lsp_framing.h"
#include "server/lsp/lsp_message.h"
#include "server/lsp/lsp_transport.h"

namespace velin::server::lsp {
namespace {

// At 55 bytes a line, did_open_body fits 181,818 lines, 9,999,990 bytes, into this size.
constexpr size_t kTextSize = 10 * 1000 * 1000;

// A didOpen body whose document text is `size` bytes of Python-like lines.
std::string did_open_body(size_t size) {
  std::string text;
  text.reserve(size);
  // The line holds two quotes and a newline on purpose: JSON escapes each with one more byte, so
  // decoding has escapes to undo, and the encoded body is larger than the text (58 bytes a line
  // instead of 55).
  const std::string_view line = "    result = compute(alpha, beta=\"gamma\")  # a comment\n";
  while (text.size() + line.size() <= size) text += line;
  Json body = {{"jsonrpc", "2.0"},
               {"method", "textDocument/didOpen"},
               {"params",
                {{"textDocument", {{"uri", "file:///a.py"}, {"languageId", "python"}, {"version", 1}, {"text", text}}}}}};
  return body.dump();
}

// Serves a string already in memory, so a FrameReader can be timed without system calls. It holds
// only a view, so the string must outlive it; once the view is used up, read returns 0.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  Result<size_t> read(char* buffer, size_t size) override {
    const size_t take = std::min(size, data_.size());
    std::memcpy(buffer, data_.data(), take);
    data_.remove_prefix(take);
    return take;
  }

 private:
  std::string_view data_;
};

void BM_PipeToServerThread(benchmark::State& state) {
  const std::string framed = frame(did_open_body(kTextSize));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) state.SkipWithError("no pipe");
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  FdTransport transport(pipe_fds[0], sink);
  Connection connection = transport.take_connection();
  for (auto _ : state) {
    // The client writes from its own thread because a pipe holds far less than 10 MB: write blocks
    // until the transport's reader drains it, and a single thread would never get to the receive
    // below.
    std::thread client([&] {
      std::string_view rest = framed;
      while (!rest.empty()) {
        const ssize_t wrote = ::write(pipe_fds[1], rest.data(), rest.size());
        if (wrote <= 0) return;
        // A write may accept only part of the message, so the loop goes on from the first unsent
        // byte.
        rest.remove_prefix(static_cast<size_t>(wrote));
      }
    });
    Received<Incoming> got = connection.receiver.receive();
    benchmark::DoNotOptimize(got);
    client.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * framed.size()));
  ::close(pipe_fds[1]);
  // The connection must go before the join: the writer ends only when its channel closes.
  connection = {};
  (void)transport.join();
  ::close(pipe_fds[0]);
  ::close(sink);
}
// The work is spread over several threads, so wall time is measured; this thread's CPU time would
// miss the reader's share.
BENCHMARK(BM_PipeToServerThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramingOnly(benchmark::State& state) {
  const std::string framed = frame(did_open_body(kTextSize));
  for (auto _ : state) {
    // Reading consumes the source, so each iteration needs a new one.
    MemorySource source(framed);
    FrameReader reader(source);
    Result<std::optional<std::string>> body = reader.next();
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * framed.size()));
}
BENCHMARK(BM_FramingOnly)->Unit(benchmark::kMillisecond);

void BM_DecodeOnly(benchmark::State& state) {
  const std::string body = did_open_body(kTextSize);
  for (auto _ : state) {
    auto decoded = decode_message(body);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::server::lsp
