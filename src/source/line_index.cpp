#include "source/line_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <emmintrin.h>

#include "source/sorted_offsets.h"
#include "support/check.h"
#include "support/narrow.h"
#include "support/utf8.h"

namespace velin::source {

LineIndex LineIndex::build(std::string_view text) {
  LineIndex index;
  // A typical line is 30 to 40 bytes; reserving avoids most regrowth.
  index.line_starts_.reserve(text.size() / 32 + 1);
  index.line_starts_.push_back(0);
  unsigned char high = 0;
  __m128i high_blocks = _mm_setzero_si128();
  const size_t n = text.size();
  const char* data = text.data();
  // Sixteen bytes at a time: one comparison finds a block's "\n" bytes without looking at its
  // other bytes; a block holding a "\r" (rare) is read byte by byte, which also settles "\r\n"
  // pairs across blocks.
  const __m128i newlines = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  size_t i = 0;
  while (i < n) {
    if (i + 16 <= n) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, returns)) == 0) {
        high_blocks = _mm_or_si128(high_blocks, block);
        auto breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newlines)));
        for (; breaks != 0; breaks &= breaks - 1) {
          index.line_starts_.push_back(to_u32(i + static_cast<size_t>(std::countr_zero(breaks)) + 1));
        }
        i += 16;
        continue;
      }
    }
    const size_t stop = std::min(n, i + 16);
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
  index.has_non_ascii_ = (high & 0x80) != 0 || _mm_movemask_epi8(high_blocks) != 0;
  return index;
}

namespace {

bool any_high_byte(std::string_view text) {
  return !is_ascii(text);
}

/// The last bytes of [from, to) of `text`, fewer than sixteen, as one block read from inside the
/// text: from `from` when sixteen bytes lie there, else the sixteen ending at `to`. `lanes` marks
/// the block's bytes that lie in the range; `base` is the offset of its first byte. False when the
/// text is shorter than a block: the bytes are then read one by one.
bool load_tail(std::string_view text, size_t from, size_t to, __m128i& block, unsigned& lanes, size_t& base) {
  const size_t count = to - from;
  if (from + 16 <= text.size()) {
    base = from;
    lanes = (1U << count) - 1;
  } else if (to >= 16) {
    base = to - 16;
    lanes = ((1U << count) - 1) << (16 - count);
  } else {
    return false;
  }
  block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + base));
  return true;
}

/// The number of "\n" and "\r" bytes in [from, to) of `text`, sixteen bytes at a time; sets
/// `high` when the range holds a byte of 0x80 or more. The last bytes are read as one block too:
/// most replaced spans are a few bytes long.
size_t count_breaks(std::string_view text, size_t from, size_t to, bool& high) {
  const char* data = text.data();
  const __m128i newlines = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  const __m128i ones = _mm_set1_epi8(1);
  __m128i high_blocks = _mm_setzero_si128();
  __m128i sums = _mm_setzero_si128();  // two 64-bit sums of the blocks' break bytes
  size_t i = from;
  for (; i + 16 <= to; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    high_blocks = _mm_or_si128(high_blocks, block);
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(block, newlines), _mm_cmpeq_epi8(block, returns));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(breaks, ones), _mm_setzero_si128()));
  }
  auto count = static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  bool tail_high = false;
  __m128i block;
  unsigned lanes = 0;
  size_t base = 0;
  if (i < to && load_tail(text, i, to, block, lanes, base)) {
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(block, newlines), _mm_cmpeq_epi8(block, returns));
    // A tail holds a break or two at most: a count bit by bit beats a library call.
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(breaks)) & lanes; bits != 0;
         bits &= bits - 1)
      ++count;
    tail_high = (static_cast<unsigned>(_mm_movemask_epi8(block)) & lanes) != 0;
    i = to;
  }
  for (; i < to; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    tail_high = tail_high || byte >= 0x80;
    count += byte == '\n' || byte == '\r';
  }
  high = high || tail_high || _mm_movemask_epi8(high_blocks) != 0;
  return count;
}

/// Appends every p in [from, to] (0 < from) at which a line starts in `text`. The bytes before
/// them are read sixteen at a time: a block without a "\r" gives its "\n" bytes at once, and one
/// with a "\r" (rare) is read byte by byte.
void append_line_starts(std::vector<uint32_t>& out, std::string_view text, uint32_t from, uint32_t to) {
  if (from > to) return;
  const char* data = text.data();
  const size_t size = text.size();
  size_t q = from - 1;    // the byte before the position asked about
  const size_t end = to;  // one past the last such byte
  const __m128i newlines = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  auto take_byte = [&](size_t at) {
    const char byte = data[at];
    if (byte == '\n' || (byte == '\r' && (at + 1 == size || data[at + 1] != '\n')))
      out.push_back(static_cast<uint32_t>(at) + 1);
  };
  for (; q + 16 <= end; q += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, returns)) != 0) {
      for (size_t at = q; at < q + 16; ++at)
        take_byte(at);
      continue;
    }
    for (auto breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newlines))); breaks != 0;
         breaks &= breaks - 1) {
      out.push_back(static_cast<uint32_t>(q + static_cast<size_t>(std::countr_zero(breaks))) + 1);
    }
  }
  if (q == end) return;
  // The last bytes, fewer than sixteen, as one block when it holds no "\r" among them.
  __m128i block;
  unsigned lanes = 0;
  size_t base = 0;
  if (load_tail(text, q, end, block, lanes, base) &&
      (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, returns))) & lanes) == 0) {
    for (unsigned breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newlines))) & lanes;
         breaks != 0; breaks &= breaks - 1) {
      out.push_back(static_cast<uint32_t>(base + static_cast<size_t>(std::countr_zero(breaks))) + 1);
    }
    return;
  }
  for (; q < end; ++q)
    take_byte(q);
}

/// Appends the old line starts from index `next` on that lie below `before` (all of them for
/// UINT32_MAX), each moved by `shift`; returns the index of the first one not taken. The end is
/// found by doubling steps from `next` and then halves: the spans of a batch lie close together,
/// so most gaps between them hold a few starts, and a search of the whole rest of the table per
/// span cost more than the copy.
size_t append_moved(std::vector<uint32_t>& out, std::span<const uint32_t> starts, size_t next,
                    uint32_t before, uint32_t shift) {
  const uint32_t* first = starts.data() + std::min(next, starts.size());
  const uint32_t* end = starts.data() + starts.size();
  const uint32_t* last = end;
  if (before != UINT32_MAX)
    last = gallop_partition_point(first, end, [&](uint32_t start) { return start < before; });
  const size_t at = out.size();
  out.insert(out.end(), first, last);
  if (shift != 0) {
    for (size_t i = at; i < out.size(); ++i) out[i] += shift;
  }
  return static_cast<size_t>(last - starts.data());
}

}  // namespace

LineIndex LineIndex::edited(const LineIndex& old, std::string_view old_text, std::string_view new_text,
                            std::span<const ReplacedSpan> spans) {
  // Whether a line starts at p depends on the bytes at p - 1 and p alone, so an old line start
  // outside [old_start, old_end] of every span keeps its meaning, moved by the spans before it;
  // the positions [new_start, new_end] of each span are decided on the new text.
  LineIndex index;
  // Room for the old starts and every line break the spans write (and a start at each span's
  // edge, which the byte before it decides): a text whose edits add lines would otherwise grow
  // its index by doubling, and hold up to twice its starts from then on.
  size_t written_breaks = 0;
  bool inserted_high = false;
  for (const ReplacedSpan& span : spans) {
    if (span.new_start >= span.new_end || span.new_end > new_text.size()) continue;
    written_breaks += count_breaks(new_text, span.new_start, span.new_end, inserted_high);
  }
  index.line_starts_.reserve(old.line_starts_.size() + written_breaks + spans.size() + 1);
  index.line_starts_.push_back(0);
  const std::span<const uint32_t> starts = old.line_starts_;
  size_t next = 1;  // the first old line start not yet taken or dropped (the first is 0)
  uint32_t shift = 0;  // new minus old offset after the last span, with wrap-around
  uint32_t scanned = 0;  // new positions up to here are decided (touching spans share an edge)
  // What the spans removed is read only when the old text held a high byte and no span wrote
  // one (`inserted_high`, found while counting the line breaks they write).
  bool removed_high = false;
  for (const ReplacedSpan& span : spans) {
    VELIN_CHECK(span.old_start <= span.old_end && span.new_start <= span.new_end &&
                    span.old_end <= old_text.size() && span.new_end <= new_text.size(),
                "invariant: replaced spans lie inside both texts");
    next = append_moved(index.line_starts_, starts, next, span.old_start, shift);
    while (next < starts.size() && starts[next] <= span.old_end) ++next;
    append_line_starts(index.line_starts_, new_text, std::max(span.new_start, scanned + 1), span.new_end);
    scanned = std::max(scanned, span.new_end);
    shift = span.new_end - span.old_end;
    if (old.has_non_ascii_ && !inserted_high && !removed_high) {
      removed_high = any_high_byte(old_text.substr(span.old_start, span.old_end - span.old_start));
    }
  }
  append_moved(index.line_starts_, starts, next, UINT32_MAX, shift);
  if (inserted_high || (old.has_non_ascii_ && !removed_high)) {
    index.has_non_ascii_ = true;
  } else if (old.has_non_ascii_) {
    index.has_non_ascii_ = any_high_byte(new_text);  // a removed byte may have been the last one
  }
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

size_t LineIndex::column_number(std::string_view text, uint32_t offset) const {
  return column_number_on_line(text, line_start_offset(line_number(offset)), offset);
}

size_t LineIndex::column_number_on_line(std::string_view text, uint32_t line_start, uint32_t offset) const {
  uint32_t from = line_start;
  if (from == 0 && text.starts_with("\xEF\xBB\xBF") && offset >= 3) from = 3;
  if (!has_non_ascii_) return offset - from + 1;
  // Every byte that does not continue a UTF-8 sequence starts one character.
  size_t chars = 0;
  for (uint32_t i = from; i < offset; ++i) chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return chars + 1;
}

LinePosition LineIndex::position(std::string_view text, uint32_t offset, PositionEncoding encoding) const {
  const size_t line = line_number(offset);
  const uint32_t from = line_start_offset(line);
  if (!has_non_ascii_ || encoding == PositionEncoding::kUtf8) return {line, offset - from + size_t{1}};
  size_t units = 0;
  for (uint32_t i = from; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continues a sequence
    // A four-byte sequence is a character outside the Basic Multilingual Plane: a surrogate pair.
    units += encoding == PositionEncoding::kUtf16 && byte >= 0xF0 ? 2 : 1;
  }
  return {line, units + 1};
}

}  // namespace velin::source
