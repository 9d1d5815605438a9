#include "syntax/python_version.h"

namespace velin::syntax {
namespace {

// An unsigned 8-bit decimal: optional "+", then digits only. Returns the reason on failure.
std::optional<uint8_t> parse_u8(std::string_view part, std::string& reason) {
  if (part.empty()) {
    reason = "cannot parse integer from empty string";
    return std::nullopt;
  }
  std::string_view digits = part;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) {
    reason = "invalid digit found in string";
    return std::nullopt;
  }
  unsigned value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      reason = "invalid digit found in string";
      return std::nullopt;
    }
    if (!overflow) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      overflow = value > 255;
    }
  }
  if (overflow) {
    reason = "number too large to fit in target type";
    return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

constexpr PythonVersion kKnown[] = {{3, 7},  {3, 8},  {3, 9},  {3, 10}, {3, 11},
                                    {3, 12}, {3, 13}, {3, 14}, {3, 15}};

}  // namespace

std::string PythonVersion::to_string() const { return std::to_string(major) + "." + std::to_string(minor); }

PythonVersionParse parse_python_version(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    return {std::nullopt, "Invalid python version `" + std::string(text) + "`: expected `major.minor`"};
  }
  const std::string_view major_text = text.substr(0, dot);
  const std::string_view minor_text = text.substr(dot + 1);
  std::string reason;
  const auto major = parse_u8(major_text, reason);
  if (!major) return {std::nullopt, "Invalid major version `" + std::string(major_text) + "`: " + reason};
  const auto minor = parse_u8(minor_text, reason);
  if (!minor) return {std::nullopt, "Invalid minor version `" + std::string(minor_text) + "`: " + reason};
  return {PythonVersion{*major, *minor}, {}};
}

std::span<const PythonVersion> known_python_versions() { return kKnown; }

}  // namespace velin::syntax
