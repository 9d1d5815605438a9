#include "cli/color_writer.h"

#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace velin::cli {
namespace {

// What `write` does to standard output, read back through a pipe put in its place.
template <typename Write>
std::string captured_stdout(Write write) {
  int pipe_ends[2];
  EXPECT_EQ(::pipe(pipe_ends), 0);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  ::close(pipe_ends[1]);
  std::string read_back;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;) read_back.append(chunk, static_cast<size_t>(got));
  });
  write();
  ::dup2(saved, STDOUT_FILENO);  // the pipe's last writer goes: the reader sees its end
  ::close(saved);
  reader.join();
  ::close(pipe_ends[0]);
  return read_back;
}

// Pieces go out after what was buffered, in order, however many: more than one call takes,
// empty ones among them, and more bytes than a pipe holds at once.
TEST(ColorWriter, WriteThroughPiecesKeepsTheirOrder) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{IOV_MAX}, size_t{IOV_MAX} + 1, size_t{3 * IOV_MAX + 7}}) {
    std::vector<std::string> pieces;
    std::string expected = "buffered;";
    for (size_t i = 0; i < count; ++i) {
      pieces.emplace_back(i % 5 == 0 ? 0 : (i * 37) % 300 + 1, static_cast<char>('a' + i % 26));
      expected += pieces.back();
    }
    std::string got = captured_stdout([&] {
      ColorWriter out(ColorWriter::Stream::kStdout, false);
      ASSERT_TRUE(out.write("buffered;").ok());
      ASSERT_TRUE(out.write_through(pieces).ok());
    });
    EXPECT_EQ(got, expected) << count << " pieces";
  }
}

}  // namespace
}  // namespace velin::cli
