// Names of the temporary files a write goes through before its rename: ".velin-", 6 characters
// drawn uniformly from the 62 letters and digits, ".tmp". Used by the cache's store and by
// `format`'s write-back, so that both create their temporary files alike, and so that a file
// left by a run that was killed (the only way one outlives its run) tells where it came from.
#pragma once

#include <string>
#include <string_view>

namespace velin::cache {

/// How many names a caller tries before it gives up ("too many temporary files exist").
inline constexpr int kTempNameAttempts = 65'536;

/// The name for try number `attempt` (0-based). The per-thread generator is reseeded from the
/// system's random source before the fourth try, so that threads or processes that started
/// alike stop colliding.
std::string temp_file_name(int attempt);

/// True for a name `temp_file_name` gives, and for the ".tmp" and 6 letters or digits of the
/// temporary files of earlier versions.
bool is_temp_file_name(std::string_view name);

}  // namespace velin::cache
