// The process-wide standard-error lock and the printer of error chains.
#pragma once

#include <mutex>
#include <string_view>

#include "support/result.h"

namespace velin {

/// The lock every writer to stderr holds for one message, so lines never interleave.
std::mutex& stderr_lock();

/// Writes `text` to stderr under `stderr_lock()`; a failed write is ignored.
void write_stderr(std::string_view text);

/// Writes one line "error: {message}" for the error and for each of its causes, outermost
/// first, holding the stderr lock for the whole chain. A failed write is ignored and the
/// next line is still attempted.
void print_error_chain(const Error& error);

}  // namespace velin
