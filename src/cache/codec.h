// Encoding and decoding of cache entries (layout in cache/entry.h).
//
// The decoder builds on `EntryReader` (cache/rule_id_reader.h) so that rule ids, 64-bit varints
// and UTF-8 are checked by one implementation wherever entry bytes are read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cache/entry.h"
#include "cache/rule_id_reader.h"
#include "support/expected.h"

namespace velin::cache {

/// Why an entry does not decode.
enum class DecodeError : uint8_t {
  kUnexpectedEnd,   // the bytes end inside a field
  kBadInteger,      // a varint is too long or too large for its field
  kBadOption,       // an option byte other than 0 or 1
  kBadVariant,      // a variant number out of range
  kBadUtf8,         // a text is not valid UTF-8
  kUnknownRule,     // a rule id that is not registered (the empty text included)
  kReversedRange,   // a range or edit whose end is below its start
  kZeroIndex,       // a notebook index number of 0
};

std::string_view decode_error_name(DecodeError error);

/// Appends the primitive forms of the entry encoding to a byte string.
class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}
  void varint(uint64_t value);
  void option(bool present) { out_.push_back(present ? '\x01' : '\x00'); }
  void text(std::string_view text);
  void rule(rules::RuleId id) { text(rules::rule_id_text(id)); }

 private:
  std::string& out_;
};

/// Reads the primitive forms from an entry's bytes, front to back.
class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> bytes) : reader_{bytes} {}

  // Most numbers of an entry take one byte (counts, lengths, variants, small offsets) or two or
  // three (offsets): those are read here, the rest out of line.
  Expected<uint32_t, DecodeError> varint_u32() {
    if (reader_.remaining() >= 3) {
      // Offsets mostly take two or three bytes: those too are read here.
      const uint8_t* at = reader_.bytes.data() + reader_.position;
      if (at[0] < 0x80) {
        ++reader_.position;
        return uint32_t{at[0]};
      }
      uint32_t low = (at[0] & 0x7fu) | (uint32_t{at[1] & 0x7fu} << 7);
      if (at[1] < 0x80) {
        reader_.position += 2;
        return low;
      }
      if (at[2] < 0x80) {
        reader_.position += 3;
        return low | (uint32_t{at[2]} << 14);
      }
    } else if (uint8_t byte = next_byte(); byte < 0x80) {
      ++reader_.position;
      return uint32_t{byte};
    }
    return long_varint_u32();
  }
  Expected<uint64_t, DecodeError> varint_u64() {
    if (uint8_t byte = next_byte(); byte < 0x80) {
      ++reader_.position;
      return uint64_t{byte};
    }
    return long_varint_u64();
  }
  /// An element count; also the largest number of elements worth reserving room for.
  Expected<uint64_t, DecodeError> count() { return varint_u64(); }
  Expected<bool, DecodeError> option() {
    if (reader_.remaining() == 0) return Unexpected{DecodeError::kUnexpectedEnd};
    uint8_t byte = reader_.bytes[reader_.position++];
    if (byte > 1) return Unexpected{DecodeError::kBadOption};
    return byte == 1;
  }
  /// A variant number, at most `last`.
  Expected<uint64_t, DecodeError> variant(uint64_t last) {
    auto number = varint_u64();
    if (number.ok() && *number > last) return Unexpected{DecodeError::kBadVariant};
    return number;
  }
  Expected<std::string, DecodeError> text();
  /// A text, checked as `text()` checks it, as a view of the entry's bytes.
  Expected<std::string_view, DecodeError> text_view();
  /// A rule id; the one read last, when the bytes name it again, without a registry lookup.
  Expected<rules::RuleId, DecodeError> rule();

  /// How many elements of at least `min_size` bytes each may be reserved for `count`: never more
  /// than the remaining bytes could hold, never more than 1 MiB of `element_size` ahead.
  size_t reservable(uint64_t count, size_t min_size, size_t element_size) const;
  size_t position() const { return reader_.position; }

 private:
  // The byte at the read position, or 0x80 (which no one-byte number is) at the end.
  uint8_t next_byte() const {
    return reader_.remaining() != 0 ? reader_.bytes[reader_.position] : uint8_t{0x80};
  }
  Expected<uint32_t, DecodeError> long_varint_u32();
  Expected<uint64_t, DecodeError> long_varint_u64();

  EntryReader reader_;
  // The rule read last and its id text; none at first.
  std::optional<rules::RuleId> last_rule_;
  std::string_view last_rule_text_;
};

/// The entry's bytes.
std::string encode_entry(const CacheEntry& entry);
/// Appends the entry's bytes to `out`.
void encode_entry_to(const CacheEntry& entry, std::string& out);
/// Appends the bytes of the entry that restores `processed` to `out`, read in place: its
/// diagnostics, rewrite and replay, and, when `notebook`, its source text and cell index.
void encode_outcome_to(const outcome::Processed& processed, bool notebook, std::string& out);

/// How much of an entry `decode_entry` keeps. Both check every field alike, so an entry decodes
/// under both or neither; `kTotals` keeps of each diagnostic only its rule, range and severity
/// (an empty message, no fix), which is all that a run's totals and exit status read.
enum class EntryDetail : uint8_t { kWhole, kTotals };

/// The entry in `bytes` (trailing bytes ignored), or why it does not decode.
Expected<CacheEntry, DecodeError> decode_entry(std::span<const uint8_t> bytes,
                                               EntryDetail detail = EntryDetail::kWhole);
inline Expected<CacheEntry, DecodeError> decode_entry(std::string_view bytes,
                                                      EntryDetail detail = EntryDetail::kWhole) {
  return decode_entry(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                      detail);
}

}  // namespace velin::cache
