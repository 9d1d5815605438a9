// Python language versions: "major.minor" texts and the versions velin knows.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velin::syntax {

/// A Python language version, major and minor.
struct PythonVersion {
  uint8_t major = 3;
  uint8_t minor = 0;

  constexpr auto operator<=>(const PythonVersion&) const = default;

  /// "3.10": both numbers in decimal without leading zeros.
  std::string to_string() const;
};

/// The outcome of `parse_python_version`: a version, or the user-facing message.
struct PythonVersionParse {
  std::optional<PythonVersion> version;
  std::string error;  // empty when `version` is set
};

/// Parses "major.minor", each part an unsigned 8-bit decimal with an optional leading "+".
/// Messages: "Invalid python version `{text}`: expected `major.minor`" without a dot;
/// "Invalid major version `{part}`: {reason}" and "Invalid minor version `{part}`: {reason}", the
/// reason being "cannot parse integer from empty string", "number too large to fit in target
/// type" (above 255) or "invalid digit found in string" (any other character, a second "." or a
/// lone sign included).
PythonVersionParse parse_python_version(std::string_view text);

/// The versions velin knows, oldest first: 3.7 to 3.15.
std::span<const PythonVersion> known_python_versions();
inline constexpr PythonVersion kOldestKnownPython{3, 7};
inline constexpr PythonVersion kNewestKnownPython{3, 15};

}  // namespace velin::syntax
