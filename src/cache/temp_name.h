// Names of the temporary files a write goes through before its rename: ".tmp" and 6 characters
// drawn uniformly from the 62 letters and digits. Used by the cache's store and by `format`'s
// write-back, so that both create their temporary files alike.
#pragma once

#include <string>

namespace velin::cache {

/// How many names a caller tries before it gives up ("too many temporary files exist").
inline constexpr int kTempNameAttempts = 65'536;

/// The name for try number `attempt` (0-based). The per-thread generator is reseeded from the
/// system's random source before the fourth try, so that threads or processes that started
/// alike stop colliding.
std::string temp_file_name(int attempt);

}  // namespace velin::cache
