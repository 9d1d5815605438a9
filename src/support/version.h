#pragma once

namespace velin {

/// The program version, as `velin --version` prints it and as the cache keys hash it.
inline constexpr char kVersion[] = "0.10.1";

}  // namespace velin
