#include "syntax/literals.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "syntax/string_prefix.h"

namespace velin::syntax {
namespace {

namespace tf = token_flags;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends a code point as UTF-8; surrogates get their three-byte form.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads exactly `count` hex digits at body[p]; none when fewer are there.
std::optional<uint32_t> read_hex(std::string_view body, size_t p, size_t count) {
  if (body.size() - p < count) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const int h = hex_value(body[p + i]);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(h);
  }
  return v;
}

// Aliases that ICU does not resolve (control names, abbreviations such as "BEL" or "VS1").
struct NameAlias {
  std::string_view name;
  uint32_t cp;
};
constexpr NameAlias kNameAliases[] = {
#include "syntax/name_aliases.inc"
};

// The code point of a character name as "\N{...}" reads it: Unicode names and aliases, in any
// letter case.
std::optional<uint32_t> char_from_name(std::string_view name) {
  const std::string z(name);
  for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    const UChar32 cp = u_charFromName(choice, z.c_str(), &status);
    if (U_SUCCESS(status)) return static_cast<uint32_t>(cp);
  }
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const auto* it = std::lower_bound(std::begin(kNameAliases), std::end(kNameAliases), upper,
                                    [](const NameAlias& a, const std::string& n) { return a.name < n; });
  if (it != std::end(kNameAliases) && it->name == upper) return it->cp;
  return std::nullopt;
}

// Appends a line break read at body[p] ("\r\n", "\r" or "\n") as "\n"; returns its length.
size_t line_break_length(std::string_view body, size_t p) {
  if (body[p] == '\n') return 1;
  if (body[p] == '\r') return (p + 1 < body.size() && body[p + 1] == '\n') ? 2 : 1;
  return 0;
}

DecodedLiteral decode(std::string_view body, bool raw, bool bytes) {
  DecodedLiteral out;
  out.value.reserve(body.size());
  size_t p = 0;
  while (p < body.size()) {
    const char c = body[p];
    if (bytes && static_cast<uint8_t>(c) >= 0x80) {
      out.error = "bytes can only contain ASCII literal characters";
      return out;
    }
    if (const size_t br = line_break_length(body, p)) {
      out.value.push_back('\n');  // line breaks of the source read as "\n"
      p += br;
      continue;
    }
    if (c != '\\' || raw) {
      out.value.push_back(c);
      if (raw && c == '\\' && p + 1 < body.size() && !line_break_length(body, p + 1)) {
        // A raw backslash keeps the next character, which may be a quote.
        out.value.push_back(body[p + 1]);
        p += 2;
        continue;
      }
      ++p;
      continue;
    }
    if (p + 1 >= body.size()) {
      out.value.push_back('\\');
      ++p;
      continue;
    }
    const char e = body[p + 1];
    if (const size_t br = line_break_length(body, p + 1)) {
      p += 1 + br;  // a continuation inside the literal
      continue;
    }
    p += 2;
    switch (e) {
      case '\\': out.value.push_back('\\'); continue;
      case '\'': out.value.push_back('\''); continue;
      case '"': out.value.push_back('"'); continue;
      case 'a': out.value.push_back('\a'); continue;
      case 'b': out.value.push_back('\b'); continue;
      case 'f': out.value.push_back('\f'); continue;
      case 'n': out.value.push_back('\n'); continue;
      case 'r': out.value.push_back('\r'); continue;
      case 't': out.value.push_back('\t'); continue;
      case 'v': out.value.push_back('\v'); continue;
      default: break;
    }
    if (e >= '0' && e <= '7') {
      uint32_t v = static_cast<uint32_t>(e - '0');
      for (int i = 0; i < 2 && p < body.size() && body[p] >= '0' && body[p] <= '7'; ++i, ++p) {
        v = v * 8 + static_cast<uint32_t>(body[p] - '0');
      }
      if (bytes) {
        out.value.push_back(static_cast<char>(v & 0xFF));
      } else {
        append_utf8(out.value, v);
      }
      continue;
    }
    if (e == 'x') {
      const auto v = read_hex(body, p, 2);
      if (!v) {
        out.error = "truncated \\xXX escape";
        return out;
      }
      p += 2;
      if (bytes) {
        out.value.push_back(static_cast<char>(*v));
      } else {
        append_utf8(out.value, *v);
      }
      continue;
    }
    if (!bytes && (e == 'u' || e == 'U')) {
      const size_t count = e == 'u' ? 4 : 8;
      const auto v = read_hex(body, p, count);
      if (!v) {
        out.error = e == 'u' ? "truncated \\uXXXX escape" : "truncated \\UXXXXXXXX escape";
        return out;
      }
      if (*v > 0x10FFFF) {
        out.error = "illegal Unicode character";
        return out;
      }
      p += count;
      append_utf8(out.value, *v);
      continue;
    }
    if (!bytes && e == 'N') {
      const size_t close = body.find('}', p);
      if (p >= body.size() || body[p] != '{' || close == std::string_view::npos || close == p + 1) {
        out.error = "malformed \\N character escape";
        return out;
      }
      const auto cp = char_from_name(body.substr(p + 1, close - p - 1));
      if (!cp) {
        out.error = "unknown Unicode character name";
        return out;
      }
      append_utf8(out.value, *cp);
      p = close + 1;
      continue;
    }
    // Unknown escape: kept as written.
    out.value.push_back('\\');
    p -= 1;
  }
  return out;
}

// Validates an integer literal and returns its base and digits without prefix and underscores.
bool split_int(std::string_view text, unsigned& base, std::string& digits) {
  if (text.empty()) return false;
  size_t p = 0;
  base = 10;
  if (text.size() >= 2 && text[0] == '0') {
    const char b = text[1];
    if (b == 'x' || b == 'X') base = 16;
    if (b == 'o' || b == 'O') base = 8;
    if (b == 'b' || b == 'B') base = 2;
    if (base != 10) p = 2;
  }
  bool need_digit = true;  // at the start, and after an underscore
  bool first = true;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    if (c == '_') {
      if (need_digit && !(first && base != 10)) return false;
      need_digit = true;
      continue;
    }
    const int v = hex_value(c);
    if (v < 0 || static_cast<unsigned>(v) >= base) return false;
    digits.push_back(c);
    need_digit = false;
    first = false;
  }
  if (need_digit) return false;
  // Decimal literals other than zero cannot start with "0".
  if (base == 10 && digits.size() > 1 && digits[0] == '0' && digits.find_first_not_of('0') != std::string::npos) {
    return false;
  }
  return true;
}

}  // namespace

StringFlags string_flags(uint16_t flags) {
  StringFlags out;
  if (flags & tf::kFString) {
    out.prefix = StringPrefixKind::kFString;
  } else if (flags & tf::kTString) {
    out.prefix = StringPrefixKind::kTString;
  } else if (flags & tf::kBytesPrefix) {
    out.prefix = StringPrefixKind::kBytes;
  } else if (flags & tf::kUnicodePrefix) {
    out.prefix = StringPrefixKind::kUnicode;
  }
  out.raw = (flags & tf::kRawBits) != 0;
  out.double_quotes = (flags & tf::kDoubleQuotes) != 0;
  out.triple = (flags & tf::kTripleQuoted) != 0;
  return out;
}

uint32_t prefix_length(StringFlags flags) {
  const bool kind = flags.prefix == StringPrefixKind::kBytes || flags.prefix == StringPrefixKind::kFString ||
                    flags.prefix == StringPrefixKind::kTString;
  if (kind && flags.raw) return 2;
  if (kind || flags.raw || flags.prefix == StringPrefixKind::kUnicode) return 1;
  return 0;
}

TextRange string_body_range(const Token& token) {
  const StringFlags flags = string_flags(token.flags);
  const uint32_t q = quote_length(flags);
  uint32_t start = token.range.start + prefix_length(flags) + q;
  uint32_t end = (token.flags & tf::kUnclosed) != 0 ? token.range.end : token.range.end - q;
  if (start > token.range.end) start = token.range.end;
  if (end < start) end = start;
  return {start, end};
}

DecodedLiteral decode_str_literal(std::string_view body, bool raw) { return decode(body, raw, false); }
DecodedLiteral decode_bytes_literal(std::string_view body, bool raw) { return decode(body, raw, true); }

std::optional<std::string> int_literal_decimal(std::string_view text) {
  unsigned base = 10;
  std::string digits;
  if (!split_int(text, base, digits)) return std::nullopt;
  // Little-endian limbs of 10^9.
  std::vector<uint32_t> limbs{0};
  for (char c : digits) {
    uint64_t carry = static_cast<uint64_t>(hex_value(c));
    for (uint32_t& limb : limbs) {
      const uint64_t v = uint64_t{limb} * base + carry;
      limb = static_cast<uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
  }
  std::string out = std::to_string(limbs.back());
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

std::optional<uint64_t> int_literal_value(std::string_view text) {
  const auto decimal = int_literal_decimal(text);
  if (!decimal) return std::nullopt;
  uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(decimal->data(), decimal->data() + decimal->size(), v);
  if (ec != std::errc() || ptr != decimal->data() + decimal->size()) return std::nullopt;
  return v;
}

std::optional<double> float_literal_value(std::string_view text) {
  if (!text.empty() && (text.back() == 'j' || text.back() == 'J')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // Underscores only between digits.
  std::string clean;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      const bool ok = i > 0 && i + 1 < text.size() && text[i - 1] >= '0' && text[i - 1] <= '9' &&
                      text[i + 1] >= '0' && text[i + 1] <= '9';
      if (!ok) return std::nullopt;
      continue;
    }
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
    clean.push_back(c);
  }
  if (clean[0] == '+' || clean[0] == '-') return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (ptr != clean.data() + clean.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::strtod(clean.c_str(), nullptr);  // inf or 0, as Python
  if (ec != std::errc()) return std::nullopt;
  return value;
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  bool first = true;
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    if (c < 0) return false;
    const bool ok = first ? (c == '_' || u_hasBinaryProperty(c, UCHAR_XID_START)) : u_hasBinaryProperty(c, UCHAR_XID_CONTINUE);
    if (!ok) return false;
    first = false;
  }
  return true;
}

bool is_hard_keyword(std::string_view text) {
  for (auto k = static_cast<uint8_t>(TokenKind::kFalse); k <= static_cast<uint8_t>(TokenKind::kYield); ++k) {
    if (token_kind_text(static_cast<TokenKind>(k)) == text) return true;
  }
  return false;
}

bool is_soft_keyword(std::string_view text) {
  return text == "_" || text == "case" || text == "match" || text == "type";
}

}  // namespace velin::syntax
