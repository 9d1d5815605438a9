#include "support/utf8.h"

#include <cstdint>
#include <cstring>

namespace velin {

size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  // Sequence length, smallest code point it may encode (longer forms are overlong), lead bits.
  struct Lead {
    unsigned char mask, bits;
    size_t n;
    uint32_t min;
  };
  static constexpr Lead kLeads[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  size_t n = 0;
  uint32_t min = 0;
  uint32_t cp = 0;
  for (const Lead& lead : kLeads) {
    if ((c & lead.mask) == lead.bits) {
      n = lead.n;
      min = lead.min;
      cp = c & static_cast<unsigned char>(~lead.mask);
    }
  }
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool is_valid_utf8(std::string_view text) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  for (size_t i = 0; i < text.size();) {
    // Eight ASCII bytes at a time: source text is mostly ASCII.
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace velin
