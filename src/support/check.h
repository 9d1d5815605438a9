// Invariant checks. They stay on in release builds: a broken invariant stops the process at
// once with one greppable line on stderr. Costly checks use VELIN_DCHECK, compiled only into
// builds with VELIN_DEBUG_CHECKS.
#pragma once

#include <cstdint>
#include <string_view>

namespace velin {

/// Writes `message` and a newline to stderr and aborts.
[[noreturn]] void fatal(std::string_view message);
/// Writes "internal error: entered unreachable code: " + `message` to stderr and aborts.
[[noreturn]] void fatal_unreachable(std::string_view message);

}  // namespace velin

/// Aborts with `message` (a plain statement of the invariant) unless `cond` holds.
#define VELIN_CHECK(cond, message)                   \
  do {                                               \
    if (!(cond)) [[unlikely]] ::velin::fatal(message); \
  } while (0)

/// Marks code the data model says cannot run.
#define VELIN_UNREACHABLE(message) ::velin::fatal_unreachable(message)

#if defined(VELIN_DEBUG_CHECKS)
#define VELIN_DCHECK(cond, message) VELIN_CHECK(cond, message)
#else
#define VELIN_DCHECK(cond, message) \
  do {                              \
  } while (0)
#endif
