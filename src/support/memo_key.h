// Cheap 64-bit keys for in-memory memos whose every hit is confirmed against the whole value it
// stands for: never stored, never compared across processes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace velin {

/// `h` with `v` mixed in.
constexpr uint64_t mix_key(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ULL + (h >> 29); }

/// A key of `text` from its length and its first and last 48 bytes: cheap on long texts, since
/// a hit is checked against the whole text anyway.
inline uint64_t text_ends_key(std::string_view text) {
  constexpr size_t kEnd = 48;
  uint64_t h = mix_key(0x2545f4914f6cdd1dULL, text.size());
  h = mix_key(h, std::hash<std::string_view>{}(text.substr(0, kEnd)));
  if (text.size() > kEnd) h = mix_key(h, std::hash<std::string_view>{}(text.substr(text.size() - kEnd)));
  return h;
}

}  // namespace velin
