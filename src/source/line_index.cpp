#include "source/line_index.h"

#include <algorithm>
#include <cstring>

#include "support/check.h"
#include "support/narrow.h"

namespace velin::source {

LineIndex LineIndex::build(std::string_view text) {
  LineIndex index;
  // A typical line is 30 to 40 bytes; reserving avoids most regrowth.
  index.line_starts_.reserve(text.size() / 32 + 1);
  index.line_starts_.push_back(0);
  unsigned char high = 0;
  uint64_t high_words = 0;
  const size_t n = text.size();
  // Eight bytes at a time: a word without "\n" or "\r" only adds to the high-bit summary.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  auto has_byte = [](uint64_t word, uint64_t pattern) {
    uint64_t x = word ^ pattern;
    return ((x - kOnes) & ~x & kHighs) != 0;
  };
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (!has_byte(word, kOnes * '\n') && !has_byte(word, kOnes * '\r')) {
        high_words |= word;
        i += 8;
        continue;
      }
    }
    const size_t stop = std::min(n, i + 8);
    for (; i < stop; ++i) {
      auto byte = static_cast<unsigned char>(text[i]);
      high |= byte;
      if (byte == '\n') {
        index.line_starts_.push_back(to_u32(i + 1));
      } else if (byte == '\r') {
        if (i + 1 < n && text[i + 1] == '\n') ++i;
        index.line_starts_.push_back(to_u32(i + 1));
      }
    }
  }
  index.has_non_ascii_ = (high & 0x80) != 0 || (high_words & kHighs) != 0;
  return index;
}

size_t LineIndex::line_number(uint32_t offset) const {
  return static_cast<size_t>(std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) -
                             line_starts_.begin());
}

uint32_t LineIndex::line_start_offset(size_t line) const {
  VELIN_CHECK(line >= 1 && line <= line_starts_.size(), "invariant: line number lies inside the text");
  return line_starts_[line - 1];
}

}  // namespace velin::source
