// String literal prefixes and the flags they give (`token_flags`).
#pragma once

#include <cstdint>
#include <string_view>

#include "syntax/token.h"

namespace velin::syntax {

/// Returned by `string_prefix_flags` for letters that are no string prefix.
inline constexpr uint16_t kNotAStringPrefix = 0xFFFF;

/// The prefix flags (u, b, f, t, r, R bits of `token_flags`) of a literal prefix of zero to two
/// letters, in any letter case and order ("", "r", "Rb", "fR", "t", "u"), or kNotAStringPrefix
/// ("ur", "bf", "x", three letters).
constexpr uint16_t string_prefix_flags(std::string_view letters) {
  if (letters.size() > 2) return kNotAStringPrefix;
  uint16_t flags = 0;
  for (char c : letters) {
    uint16_t bit = 0;
    switch (c) {
      case 'r': bit = token_flags::kRawLower; break;
      case 'R': bit = token_flags::kRawUpper; break;
      case 'u': case 'U': bit = token_flags::kUnicodePrefix; break;
      case 'b': case 'B': bit = token_flags::kBytesPrefix; break;
      case 'f': case 'F': bit = token_flags::kFString; break;
      case 't': case 'T': bit = token_flags::kTString; break;
      default: return kNotAStringPrefix;
    }
    flags |= bit;
  }
  if (letters.size() == 2) {
    // Two letters: one of b, f, t together with one raw letter.
    const uint16_t kind = flags & (token_flags::kBytesPrefix | token_flags::kFString | token_flags::kTString);
    const uint16_t raw = flags & token_flags::kRawBits;
    const bool one_kind =
        kind == token_flags::kBytesPrefix || kind == token_flags::kFString || kind == token_flags::kTString;
    const bool one_raw = raw == token_flags::kRawLower || raw == token_flags::kRawUpper;
    if (!one_kind || !one_raw) return kNotAStringPrefix;
  }
  return flags;
}

/// Length in bytes of the prefix that `flags` describe: 2 for b/f/t with a raw letter, 1 for one
/// letter (b, f, t, u, r or R), 0 without prefix.
constexpr uint32_t string_prefix_length(uint16_t flags) {
  const bool kind =
      (flags & (token_flags::kBytesPrefix | token_flags::kFString | token_flags::kTString)) != 0;
  const bool raw = (flags & token_flags::kRawBits) != 0;
  if (kind && raw) return 2;
  if (kind || raw || (flags & token_flags::kUnicodePrefix) != 0) return 1;
  return 0;
}

/// Length in bytes of one quote of a literal: 3 when triple quoted, else 1.
constexpr uint32_t string_quote_length(uint16_t flags) {
  return (flags & token_flags::kTripleQuoted) != 0 ? 3 : 1;
}

/// The closing (and opening) quote text of a literal: "'", "\"", "'''" or "\"\"\"".
constexpr std::string_view string_quote_text(uint16_t flags) {
  const bool dq = (flags & token_flags::kDoubleQuotes) != 0;
  if ((flags & token_flags::kTripleQuoted) != 0) return dq ? "\"\"\"" : "'''";
  return dq ? "\"" : "'";
}

}  // namespace velin::syntax
