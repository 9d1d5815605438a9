#include "cache/temp_name.h"

#include <sys/random.h>

#include <random>
#include <string_view>

namespace velin::cache {
namespace {

constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

uint64_t system_seed() {
  uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) seed = std::random_device{}();
  return seed;
}

}  // namespace

std::string temp_file_name(int attempt) {
  thread_local std::mt19937_64 generator{system_seed()};
  if (attempt == 3) generator.seed(system_seed());
  std::uniform_int_distribution<size_t> pick(0, kTempAlphabet.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name.push_back(kTempAlphabet[pick(generator)]);
  return name;
}

}  // namespace velin::cache
