// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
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

/// Appends the UTF-8 encoding of `cp` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace velin
