// The analysis-cache trace switch: on when VELIN_CARRY_TRACE is present in the environment
// (whatever its value), read once per process.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/error_output.h"

namespace velin {

/// True when tracing is on; the environment is read on the first call only.
inline bool carry_trace_enabled() {
  static const bool enabled = std::getenv("VELIN_CARRY_TRACE") != nullptr;
  return enabled;
}

/// Writes the fields, separated by tabs and ended by a newline, in one locked write to stderr.
/// Callers test `carry_trace_enabled()` first.
inline void write_trace_line(std::initializer_list<std::string_view> fields) {
  std::string line;
  for (std::string_view field : fields) {
    if (!line.empty()) line += '\t';
    line += field;
  }
  line += '\n';
  write_stderr(line);
}

}  // namespace velin
