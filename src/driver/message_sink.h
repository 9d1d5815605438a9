// Where the per-file work writes its messages to the user.
//
// A worker never writes to stdout or stderr itself: the messages of a file (errors, notes) go to
// the sink it is given, when they happen, and its result comes back as an outcome. The command
// line's sink writes each line to stderr at once; the language server's hands them to its client;
// tests keep them (`MessageLog`).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velin::driver {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  /// Writes one whole message line, without its line feed ("error: parse error in `a.py`: …").
  /// Called from any number of worker threads at once; each call is written whole.
  virtual void write_line(std::string_view line) = 0;
};

/// Writes "error: {text}" to `sink`.
void report_error(MessageSink& sink, std::string_view text);

/// A sink that keeps its lines in the order they arrived.
class MessageLog final : public MessageSink {
 public:
  void write_line(std::string_view line) override;
  /// A copy of the lines written so far.
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace velin::driver
