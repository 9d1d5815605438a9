// Whether the terminal takes 24-bit colour escapes: COLORTERM is "truecolor" or "24bit". Read on
// every call, so a test may change the environment between calls.
#pragma once

#include <cstdlib>
#include <string_view>

namespace velin {

inline bool terminal_takes_truecolor() {
  const char* colorterm = std::getenv("COLORTERM");
  const std::string_view value = colorterm == nullptr ? std::string_view() : colorterm;
  return value == "truecolor" || value == "24bit";
}

}  // namespace velin
