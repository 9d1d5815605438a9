/*
 * Builds an error line whole before one sink call, and keeps logged lines under a mutex that
 * readers also take.
 */
#include "driver/message_sink.h"

namespace velin::driver {

void report_error(MessageSink& sink, std::string_view text) {
  std::string line = "error: ";
  line += text;
  sink.write_line(line);
}

void MessageLog::write_line(std::string_view line) {
  std::lock_guard guard(lock_);
  lines_.emplace_back(line);
}

std::vector<std::string> MessageLog::lines() const {
  std::lock_guard guard(lock_);
  return lines_;
}

}  // namespace velin::driver
