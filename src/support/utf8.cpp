#include "support/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace velin {

bool is_ascii(std::string_view text) {
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const char* p = text.data();
  const size_t n = text.size();
  const auto load8 = [](const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      if ((load8(p + i) & kHighs) != 0) return false;
    }
    // The bytes past the last whole word: one more word that ends with the text and overlaps
    // the one before it.
    return i == n || (load8(p + n - 8) & kHighs) == 0;
  }
  if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, p + n - 4, sizeof tail);
    return ((head | tail) & 0x80808080U) == 0;
  }
  unsigned char high = 0;
  for (size_t i = 0; i < n; ++i)
    high |= static_cast<unsigned char>(p[i]);
  return (high & 0x80U) == 0;
}

bool is_printable_ascii(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    // A byte below 0x20 is the lowest to borrow in `word - 0x20...`, and its difference has the
    // high bit its own byte lacks; a byte above 0x7E has the high bit, or gets it from `+ 1`.
    // Without such a byte neither sum carries or borrows from one byte into the next.
    const uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    const uint64_t above = ((word + kOnes) | word) & kHighs;
    if ((below | above) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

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
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = at + text.size();
  auto word_at = [](const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  };
  while (at != end) {
    // Source text is mostly ASCII: 32 bytes at a time, then the ASCII bytes of the word that
    // holds the next non-ASCII byte are stepped over at once.
    while (end - at >= 32 &&
           ((word_at(at) | word_at(at + 8) | word_at(at + 16) | word_at(at + 24)) & kHighBits) == 0) {
      at += 32;
    }
    if (at == end) break;
    if (end - at >= 8) {
      uint64_t high = word_at(at) & kHighBits;
      if (high == 0) {
        at += 8;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) at += std::countr_zero(high) / 8;
    }
    unsigned char lead = *at;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // The well-formed sequences: a lead byte C2..F4, and a second byte whose range the lead
    // narrows (no overlong forms, no surrogates, nothing past U+10FFFF); any further bytes are
    // continuation bytes 80..BF.
    size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || static_cast<size_t>(end - at) < length) return false;
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high_second = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (at[1] < low || at[1] > high_second) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((at[k] & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

}  // namespace velin
