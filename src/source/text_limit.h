// The size limit of source texts: offsets are u32, so a text must be shorter than 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "support/result.h"

namespace velin::source {

/// The largest text length the source model holds (4 GiB minus one byte).
inline constexpr size_t kMaxTextSize = std::numeric_limits<uint32_t>::max();

/// Fails, as a per-file error, for a text of 4 GiB or more; such texts are refused before
/// parsing, never truncated.
Result<void> check_text_size(size_t size);

}  // namespace velin::source
