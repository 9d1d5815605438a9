// Strict UTF-8 validation: no overlong forms, no surrogates, nothing past U+10FFFF. The encoder
// is `syntax::append_utf8` (syntax/utf8.h): the syntax library cannot use support, so the one
// copy lives there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velin {

/// The length of the well-formed UTF-8 sequence starting at `s[i]` (i < s.size()), or 0 when
/// none starts there.
size_t utf8_sequence_length(std::string_view s, size_t i);

/// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// True when no byte of `text` is 0x80 or above: it is ASCII, and so valid UTF-8. Reads eight
/// bytes at a time.
bool is_ascii(std::string_view text);

/// True when every byte of `text` is printable ASCII, 0x20 (space) to 0x7E (`~`): no tab, line
/// break, control character, DEL or byte of a longer UTF-8 sequence, so one byte is one column.
/// Reads eight bytes at a time.
bool is_printable_ascii(std::string_view text);

}  // namespace velin
