#include "support/blake3.h"

#include <string>

namespace velin {

Blake3::Blake3() { blake3_hasher_init(&state_); }

Blake3 Blake3::derive_key(std::string_view context) {
  Blake3 h;
  std::string c(context);  // the C interface wants a NUL-terminated context
  blake3_hasher_init_derive_key(&h.state_, c.c_str());
  return h;
}

Blake3 Blake3::keyed(std::span<const uint8_t, 32> key) {
  Blake3 h;
  blake3_hasher_init_keyed(&h.state_, key.data());
  return h;
}

Blake3& Blake3::update(std::span<const uint8_t> bytes) {
  blake3_hasher_update(&state_, bytes.data(), bytes.size());
  return *this;
}

Blake3& Blake3::update(std::string_view bytes) {
  blake3_hasher_update(&state_, bytes.data(), bytes.size());
  return *this;
}

Blake3& Blake3::update_u64_le(uint64_t n) {
  uint8_t le[8];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(n >> (8 * i));
  return update(std::span<const uint8_t>(le, 8));
}

Blake3& Blake3::update_framed(std::string_view bytes) {
  update_u64_le(bytes.size());
  return update(bytes);
}

std::array<uint8_t, 32> Blake3::finalize() const {
  std::array<uint8_t, 32> out;
  blake3_hasher_finalize(&state_, out.data(), out.size());
  return out;
}

std::string Blake3::finalize_hex(size_t bytes) const {
  auto digest = finalize();
  return to_hex(std::span<const uint8_t>(digest.data(), bytes < 32 ? bytes : 32));
}

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace velin
