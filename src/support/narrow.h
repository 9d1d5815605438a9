// Offsets that cross modules are u32; every narrowing from size_t goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "support/check.h"

namespace velin {

/// `n` as u32; aborts when it does not fit (texts over 4 GiB are refused before parsing).
inline uint32_t to_u32(size_t n) {
  VELIN_CHECK(n <= std::numeric_limits<uint32_t>::max(), "invariant: offset fits in u32");
  return static_cast<uint32_t>(n);
}

}  // namespace velin
