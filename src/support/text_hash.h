// A fast hash of a text's bytes for in-memory tables (never stored, never compared between runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velin {

namespace text_hash_detail {

inline uint64_t load8(const char* p) {
  uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word;
}

inline uint64_t load4(const char* p) {
  uint32_t word = 0;
  std::memcpy(&word, p, 4);
  return word;
}

// The two halves of the 128-bit product of `x` and `y`, folded into one.
inline uint64_t fold(uint64_t x, uint64_t y) {
  const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

}  // namespace text_hash_detail

/// A hash of every byte of `text` (texts made to a pattern, `method_0` ... `method_39999`,
/// share their length and ends), cheaper than `std::hash` on short texts: sixteen bytes at a
/// time, each step folded by a 128-bit product, so the low bits a power-of-two table keeps
/// depend on every byte. The last sixteen (or, of a shorter text, its first and last eight or
/// four, or its first, middle and last byte) overlap what was read before them.
inline uint64_t text_hash(std::string_view text) {
  using text_hash_detail::fold;
  using text_hash_detail::load4;
  using text_hash_detail::load8;
  constexpr uint64_t k0 = 0xa0761d6478bd642fULL;
  constexpr uint64_t k1 = 0xe7037ed1a0b428dbULL;
  constexpr uint64_t k2 = 0x8ebc6af09c88c6e3ULL;
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = k0 ^ n;
  uint64_t x = 0, y = 0;
  if (n > 16) {
    for (; n > 16; p += 16, n -= 16)
      h = fold(load8(p) ^ k1, load8(p + 8) ^ h);
    x = load8(p + n - 16);
    y = load8(p + n - 8);
  } else if (n >= 8) {
    x = load8(p);
    y = load8(p + n - 8);
  } else if (n >= 4) {
    x = load4(p);
    y = load4(p + n - 4);
  } else if (n > 0) {
    const auto byte = [&](size_t k) { return uint64_t{static_cast<unsigned char>(p[k])}; };
    x = byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1);
  }
  return fold(k2 ^ text.size(), fold(x ^ k1, y ^ h));
}

/// `text_hash` for the maps and sets keyed by a text.
struct TextHash {
  size_t operator()(std::string_view text) const { return text_hash(text); }
};

}  // namespace velin
