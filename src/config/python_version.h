// The Python version a project targets: `target-version = "3.12"`.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace velin::config {

/// A Python language version, major and minor.
struct PythonVersion {
  uint8_t major = 3;
  uint8_t minor = 0;

  auto operator<=>(const PythonVersion&) const = default;

  /// Parses "major.minor" (each part an unsigned 8-bit decimal, optional leading "+").
  /// Fails with the user-facing message, e.g. "Invalid minor version `12.1`: invalid digit
  /// found in string".
  static Expected<PythonVersion, std::string> parse(std::string_view text);

  /// "3.10": both numbers in decimal without leading zeros.
  std::string to_string() const;
};

}  // namespace velin::config
