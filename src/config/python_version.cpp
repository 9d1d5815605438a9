#include "config/python_version.h"

#include <fmt/format.h>

namespace velin::config {
namespace {

// An unsigned 8-bit decimal: optional leading "+", then digits only.
Expected<uint8_t, std::string> parse_u8(std::string_view part) {
  if (part.empty()) return Unexpected{std::string("cannot parse integer from empty string")};
  std::string_view digits = part;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return Unexpected{std::string("invalid digit found in string")};
  unsigned value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return Unexpected{std::string("invalid digit found in string")};
    if (!overflow) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) overflow = true;
    }
  }
  if (overflow) return Unexpected{std::string("number too large to fit in target type")};
  return static_cast<uint8_t>(value);
}

}  // namespace

Expected<PythonVersion, std::string> PythonVersion::parse(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos)
    return Unexpected{fmt::format("Invalid python version `{}`: expected `major.minor`", text)};
  std::string_view major_text = text.substr(0, dot);
  std::string_view minor_text = text.substr(dot + 1);
  auto major = parse_u8(major_text);
  if (!major.ok())
    return Unexpected{fmt::format("Invalid major version `{}`: {}", major_text, major.error())};
  auto minor = parse_u8(minor_text);
  if (!minor.ok())
    return Unexpected{fmt::format("Invalid minor version `{}`: {}", minor_text, minor.error())};
  return PythonVersion{*major, *minor};
}

std::string PythonVersion::to_string() const { return fmt::format("{}.{}", major, minor); }

}  // namespace velin::config
