// The process exit status: what a run, and each file of it, ends with.
#pragma once

#include <cstdint>
#include <string_view>

namespace velin::outcome {

/// The process exit code. Ordered: a run's status is the largest any of its files produced.
enum class ExitStatus : uint8_t {
  kClean = 0,
  kFormatWouldChange = 1,
  kLintViolation = 2,
  kParseError = 3,
  kConfigError = 4,
};

inline constexpr ExitStatus kAllExitStatuses[] = {
    ExitStatus::kClean, ExitStatus::kFormatWouldChange, ExitStatus::kLintViolation,
    ExitStatus::kParseError, ExitStatus::kConfigError};

/// The status's line in the long help's exit-code block.
constexpr std::string_view exit_status_text(ExitStatus status) {
  switch (status) {
    case ExitStatus::kClean:
      return "Clean: no diagnostics, no rewrites pending";
    case ExitStatus::kFormatWouldChange:
      return "Format would change: at least one Severity::Format diagnostic";
    case ExitStatus::kLintViolation:
      return "Lint violation: at least one Severity::Lint diagnostic";
    case ExitStatus::kParseError:
      return "Parse error: input could not be parsed as Python";
    case ExitStatus::kConfigError:
      return "Config error: pyproject.toml, --select / --ignore, or arg validation";
  }
  return {};
}

constexpr uint8_t exit_code(ExitStatus status) { return static_cast<uint8_t>(status); }

}  // namespace velin::outcome
