#include "cache/rule_id_reader.h"

#include "support/utf8.h"

#include <optional>
#include <string_view>

#include "support/check.h"

namespace velin::cache {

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
  return ::velin::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Expected<rules::RuleId, EntryDecodeError> read_rule_id(EntryReader& reader) {
  auto length = read_varint_u64(reader);
  if (!length.ok()) return Unexpected{length.error()};
  if (*length > reader.remaining()) return Unexpected{EntryDecodeError::kUnexpectedEnd};
  std::span<const uint8_t> text = reader.bytes.subspan(reader.position, static_cast<size_t>(*length));
  reader.position += text.size();
  std::string_view id(reinterpret_cast<const char*>(text.data()), text.size());
  // An entry's findings come mostly in runs of one rule: the id read last on this thread is
  // tried before the registry. A registered id is valid UTF-8, so only a text that names no
  // rule needs the check.
  thread_local std::optional<rules::RuleId> last;
  if (last && rules::rule_id_text(*last) == id) return *last;
  if (auto found = rules::find_rule_id(id)) {
    last = found;
    return *found;
  }
  if (!is_valid_utf8(text)) return Unexpected{EntryDecodeError::kBadUtf8};
  return Unexpected{EntryDecodeError::kCustom};
}

}  // namespace velin::cache
