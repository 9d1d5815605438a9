// Reading a rule id back from a result-cache entry.
//
// A stored rule id is an unsigned LEB128 length (at most ten bytes, seven bits per byte, least
// significant group first) followed by that many bytes of UTF-8 text, which must be a registered
// id. `EntryReader` is the narrow view of the cache-entry decoder this needs: the entry's bytes and
// the read position; the result cache's decoder hands its state over and takes the position back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rule_registry/registry.h"
#include "support/expected.h"

namespace velin::cache {

/// Why an entry field does not decode (the kinds of the cache-entry decoder).
enum class EntryDecodeError : uint8_t {
  kUnexpectedEnd,  // the entry ends inside the field
  kBadInteger,     // a variable-length integer is too long or too large
  kBadUtf8,        // a text field is not valid UTF-8
  kCustom,         // the value is well-formed but not acceptable (an unknown rule id)
};

/// The bytes of one entry and the read position within them.
struct EntryReader {
  std::span<const uint8_t> bytes;
  size_t position = 0;

  size_t remaining() const { return bytes.size() - position; }
};

/// Reads an unsigned 64-bit LEB128 integer. A tenth byte with its high bit set, or one holding
/// more than the top bit, is `kBadInteger`; running out of bytes is `kUnexpectedEnd`.
Expected<uint64_t, EntryDecodeError> read_varint_u64(EntryReader& reader);

/// Reads one stored rule id and maps it to the registry; an unknown id (the empty text included)
/// is `kCustom`.
Expected<rules::RuleId, EntryDecodeError> read_rule_id(EntryReader& reader);

/// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::span<const uint8_t> bytes);

}  // namespace velin::cache
