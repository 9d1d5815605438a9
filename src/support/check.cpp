#include "support/check.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velin {
namespace {

void write_all(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void fatal(std::string_view message) {
  // One write for the whole line, so a concurrent writer cannot split it; no locks are taken
  // here because the failing thread may already hold one.
  std::string line(message);
  line += '\n';
  write_all(line);
  std::abort();
}

void fatal_unreachable(std::string_view message) {
  std::string line = "internal error: entered unreachable code: ";
  line += message;
  fatal(line);
}

}  // namespace velin
