// BLAKE3 hashing, in plain and derive-key modes, over the official C implementation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <blake3.h>

namespace velin {

class Blake3 {
 public:
  /// A hasher in plain (unkeyed) mode.
  Blake3();
  /// A hasher in derive-key mode under `context` (the key-derivation context string).
  static Blake3 derive_key(std::string_view context);
  /// A hasher in keyed mode under the 32-byte `key`.
  static Blake3 keyed(std::span<const uint8_t, 32> key);

  Blake3& update(std::span<const uint8_t> bytes);
  Blake3& update(std::string_view bytes);
  /// Feeds `n` as 8 little-endian bytes.
  Blake3& update_u64_le(uint64_t n);
  /// Feeds a u64-LE length and then the bytes: the framing used for every hashed field.
  Blake3& update_framed(std::string_view bytes);

  std::array<uint8_t, 32> finalize() const;
  /// The first `bytes` bytes of the hash as lowercase hex.
  std::string finalize_hex(size_t bytes = 32) const;

 private:
  blake3_hasher state_;
};

/// Lowercase hex of `bytes`.
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace velin
