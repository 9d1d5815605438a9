// Fuzz target for the cache entry decoder: any bytes decode or are refused without a crash, alike
// whether the whole entry or only its totals are kept, and an entry that decodes is a fixed point
// of encode then decode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cache/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velin::cache;
  auto entry = decode_entry(std::span<const uint8_t>(data, size));
  auto totals = decode_entry(std::span<const uint8_t>(data, size), EntryDetail::kTotals);
  if (entry.ok() != totals.ok() || (!entry.ok() && entry.error() != totals.error())) {
    std::fprintf(stderr, "the whole entry and its totals decode differently\n");
    std::abort();
  }
  if (!entry) return 0;
  const std::string bytes = encode_entry(*entry);
  auto again = decode_entry(bytes);
  if (!again) {
    std::fprintf(stderr, "an encoded entry does not decode: %s\n", std::string(decode_error_name(again.error())).c_str());
    std::abort();
  }
  if (!(*again == *entry) || encode_entry(*again) != bytes) {
    std::fprintf(stderr, "encode then decode changes the entry\n");
    std::abort();
  }
  return 0;
}
