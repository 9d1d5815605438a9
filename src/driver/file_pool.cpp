/*
 * Answers what the pool template asks before and during a walk: how many threads, which files jump
 * ahead, which names to watch.
 */
#include "driver/file_pool.h"

#include <algorithm>
#include <sched.h>
#include <string_view>

#include "config/notices.h"

namespace velin::driver {

bool starts_early(walk::WalkEntry& entry) {
  auto* file = std::get_if<walk::WalkFile>(&entry);
  if (file == nullptr) return false;
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(file->path, error);
  // A file whose size can't be read keeps its walk-order turn.
  if (error) return false;
  file->size = size;
  return size >= kEarlyFileBytes;
}

size_t pool_concurrency() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(CPU_COUNT(&mask), 1);
  // Reached when the mask doesn't fit cpu_set_t, for one; hardware_concurrency may return 0.
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

walk::WalkSettings walk_settings() {
  walk::WalkSettings settings = walk::WalkSettings::from_process();
  for (std::string_view name : config::config_file_names()) {
    // Without a slash, find gives npos and the whole name is kept.
    settings.watched_names.emplace_back(name.substr(0, name.find('/')));
  }
  return settings;
}

}  // namespace velin::driver
