#include "support/error_output.h"

#include <cstdio>
#include <string>

namespace velin {

std::mutex& stderr_lock() {
  static std::mutex lock;
  return lock;
}

void write_stderr(std::string_view text) {
  std::lock_guard guard(stderr_lock());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void print_error_chain(const Error& error) {
  std::lock_guard guard(stderr_lock());
  for (std::string_view message : error.chain()) {
    std::string line = "error: ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::fflush(stderr);
}

}  // namespace velin
