/*
 * Builds temporary file names from a per-thread random generator and recognises such names by
 * length, fixed parts and alphabet alone, without looking at the file system.
 */
#include "cache/temp_name.h"

#include <sys/random.h>

#include <algorithm>
#include <random>
#include <string_view>

namespace velin::cache {
namespace {

constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kTempPrefix = ".velin-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kTempDrawn = 6;

bool drawn_characters(std::string_view text) {
  return text.size() == kTempDrawn && std::all_of(text.begin(), text.end(), [](char c) {
           return kTempAlphabet.find(c) != std::string_view::npos;
         });
}

uint64_t system_seed() {
  uint64_t seed = 0;
  // A failed or short read falls back to one `random_device` value, widened to 64 bits.
  if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) seed = std::random_device{}();
  return seed;
}

}  // namespace

std::string temp_file_name(int attempt) {
  thread_local std::mt19937_64 generator{system_seed()};
  // Equality, not `>=`: later tries continue the new sequence instead of reseeding each time.
  if (attempt == 3) generator.seed(system_seed());
  std::uniform_int_distribution<size_t> pick(0, kTempAlphabet.size() - 1);
  std::string name(kTempPrefix);
  for (size_t i = 0; i < kTempDrawn; ++i) name.push_back(kTempAlphabet[pick(generator)]);
  name += kTempSuffix;
  return name;
}

bool is_temp_file_name(std::string_view name) {
  // The exact length, 7 + 6 + 4 = 17, keeps prefix and suffix from overlapping and makes the
  // `substr` below cover just the drawn part.
  if (name.size() == kTempPrefix.size() + kTempDrawn + kTempSuffix.size() && name.starts_with(kTempPrefix) &&
      name.ends_with(kTempSuffix)) {
    return drawn_characters(name.substr(kTempPrefix.size(), kTempDrawn));
  }
  return name.size() == kTempSuffix.size() + kTempDrawn && name.starts_with(kTempSuffix) &&
         drawn_characters(name.substr(kTempSuffix.size()));
}

}  // namespace velin::cache
