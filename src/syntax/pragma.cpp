#include "syntax/pragma.h"

#include <cstdint>

namespace velin::syntax {
namespace {

/// The length in bytes of the Unicode White_Space character at the start of `text`, or 0.
size_t whitespace_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(text[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (text.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<uint8_t>(text[1]);
    return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;
  }
  if (text.size() < 3) return 0;
  const auto b1 = static_cast<uint8_t>(text[1]);
  const auto b2 = static_cast<uint8_t>(text[2]);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
    return 3;
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

bool starts_with_noqa(std::string_view text) {
  if (text.size() < 4) return false;
  constexpr std::string_view kNoqa = "noqa";
  for (size_t i = 0; i < 4; ++i) {
    if ((text[i] | 0x20) != kNoqa[i]) return false;
  }
  return true;
}

}  // namespace

bool is_pragma_comment(std::string_view comment) {
  if (comment.empty() || comment.front() != '#') return false;
  std::string_view text = comment.substr(1);
  while (size_t n = whitespace_length(text)) text.remove_prefix(n);
  if (starts_with_noqa(text) || text.starts_with("nosec")) return true;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view prefix = text.substr(0, colon);
  for (std::string_view tool : kPragmaToolPrefixes) {
    if (prefix == tool) return true;
  }
  return false;
}

}  // namespace velin::syntax
