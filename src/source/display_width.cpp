#include "source/display_width.h"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "support/utf8.h"

namespace velin::source {

size_t char_display_width(char32_t cp) {
  if (cp < 0x80) return 1;
  const auto c = static_cast<UChar32>(cp);
  if (cp < 0xA0) return 0;  // C1 controls
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
      return 0;
    case U_FORMAT_CHAR:
      return cp == 0xAD ? 1 : 0;  // a soft hyphen shows
    default:
      break;
  }
  // Hangul medial vowels and final consonants join the syllable before them.
  if ((cp >= 0x1160 && cp <= 0x11FF) || (cp >= 0xD7B0 && cp <= 0xD7FF)) return 0;
  if (cp == 0x200B) return 0;  // zero width space
  switch (u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH:
      return 2;
    default:
      return 1;
  }
}

size_t display_width(std::string_view text) {
  // Most texts measured are ASCII, each byte one column.
  if (::velin::is_ascii(text)) return text.size();
  size_t width = 0;
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: each is one column.
    while (i + 8 <= n) {
      uint64_t chunk;
      std::memcpy(&chunk, text.data() + i, sizeof chunk);
      if ((chunk & 0x8080808080808080ULL) != 0) break;
      width += 8;
      i += 8;
    }
    if (i >= n) break;
    auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
    if (byte < 0x80) {
      ++width;
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    width += c < 0 ? 1 : char_display_width(static_cast<char32_t>(c));
  }
  return width;
}

}  // namespace velin::source
