#include "pipeline/rule_id_reader.h"

#include <string_view>

#include "support/check.h"

namespace velin::pipeline {

Expected<uint64_t, EntryDecodeError> read_varint_u64(EntryReader& reader) {
  uint64_t value = 0;
  for (int index = 0; index < 10; ++index) {
    if (reader.remaining() == 0) return Unexpected{EntryDecodeError::kUnexpectedEnd};
    uint8_t byte = reader.bytes[reader.position++];
    if (index == 9 && byte > 1) return Unexpected{EntryDecodeError::kBadInteger};  // only bit 63 is left
    value |= static_cast<uint64_t>(byte & 0x7f) << (7 * index);
    if ((byte & 0x80) == 0) return value;
  }
  VELIN_UNREACHABLE("a tenth LEB128 byte ends the integer or fails");
}

bool is_valid_utf8(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t cp;
    uint32_t min;
    if ((lead & 0xe0) == 0xc0) {
      length = 2, cp = lead & 0x1f, min = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, cp = lead & 0x0f, min = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      uint8_t next = bytes[i + k];
      if ((next & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

Expected<rules::RuleId, EntryDecodeError> read_rule_id(EntryReader& reader) {
  auto length = read_varint_u64(reader);
  if (!length.ok()) return Unexpected{length.error()};
  if (*length > reader.remaining()) return Unexpected{EntryDecodeError::kUnexpectedEnd};
  std::span<const uint8_t> text = reader.bytes.subspan(reader.position, static_cast<size_t>(*length));
  reader.position += text.size();
  if (!is_valid_utf8(text)) return Unexpected{EntryDecodeError::kBadUtf8};
  std::string_view id(reinterpret_cast<const char*>(text.data()), text.size());
  if (auto found = rules::find_rule_id(id)) return *found;
  return Unexpected{EntryDecodeError::kCustom};
}

}  // namespace velin::pipeline
