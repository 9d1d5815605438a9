#include "syntax/literals.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "syntax/string_prefix.h"
#include "syntax/utf8.h"

namespace velin::syntax {
namespace {

namespace tf = token_flags;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads up to `count` hex digits at body[p]; `read` says how many were there (fewer than `count`
// means the escape is truncated).
uint32_t read_hex(std::string_view body, size_t p, size_t count, size_t& read) {
  uint32_t v = 0;
  for (read = 0; read < count && p + read < body.size(); ++read) {
    const int h = hex_value(body[p + read]);
    if (h < 0) break;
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

// True for a byte that does not stand for itself in a body of this shape: a backslash, a
// carriage return, a brace of an interpolated body, a byte >= 0x80 of a bytes body.
bool is_special(char c, LiteralShape shape) {
  return c == '\\' || c == '\r' || (shape.interpolated && (c == '{' || c == '}')) ||
         (shape.bytes && static_cast<uint8_t>(c) >= 0x80);
}

LiteralError error_at(LiteralErrorKind kind, size_t start, size_t end) {
  return {kind, static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
}

DecodedLiteral decode(std::string_view body, LiteralShape shape) {
  DecodedLiteral out;
  out.value.reserve(body.size());
  if (const auto error = append_literal_value(body, shape, out.value))
    out.error = literal_error_text(error->kind);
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
  if (base == 10 && digits.size() > 1 && digits[0] == '0' &&
      digits.find_first_not_of('0') != std::string::npos) {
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

std::string_view literal_error_text(LiteralErrorKind kind) {
  switch (kind) {
    case LiteralErrorKind::kNonAsciiBytes: return "bytes can only contain ASCII literal characters";
    case LiteralErrorKind::kInvalidByteHex: return "invalid \\x escape";
    case LiteralErrorKind::kTruncatedHex: return "truncated \\xXX escape";
    case LiteralErrorKind::kTruncatedU16: return "truncated \\uXXXX escape";
    case LiteralErrorKind::kTruncatedU32: return "truncated \\UXXXXXXXX escape";
    case LiteralErrorKind::kIllegalCharacter: return "illegal Unicode character";
    case LiteralErrorKind::kMalformedName: return "malformed \\N character escape";
    case LiteralErrorKind::kUnknownName: return "unknown Unicode character name";
  }
  return {};
}

// Most bodies are long runs of plain bytes with a rare escape: the SSE2 path looks at 16 bytes
// at a time, the bytes left over one by one.
size_t next_special_byte(std::string_view body, size_t from, LiteralShape shape) {
  const char* s = body.data();
  const size_t n = body.size();
  size_t p = from;
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i cr = _mm_set1_epi8('\r');
  // Without interpolation the braces are plain bytes: their lanes look for the backslash again.
  const __m128i open = _mm_set1_epi8(shape.interpolated ? '{' : '\\');
  const __m128i close = _mm_set1_epi8(shape.interpolated ? '}' : '\\');
  const uint32_t high = shape.bytes ? 0xFFFF : 0;
  for (; p + 16 <= n; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, cr)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
    const uint32_t mask =
        static_cast<uint32_t>(_mm_movemask_epi8(hit)) | (static_cast<uint32_t>(_mm_movemask_epi8(v)) & high);
    if (mask != 0) return p + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  while (p < n && !is_special(s[p], shape))
    ++p;
  return p;
}

std::optional<LiteralError> append_literal_value(std::string_view body, LiteralShape shape,
                                                 std::string& out) {
  const size_t n = body.size();
  size_t p = 0;
  while (p < n) {
    const size_t run = p;
    p = next_special_byte(body, p, shape);
    out.append(body.data() + run, p - run);
    if (p >= n) break;
    const char c = body[p];
    if (shape.bytes && static_cast<uint8_t>(c) >= 0x80)
      return error_at(LiteralErrorKind::kNonAsciiBytes, p, p + 1);
    if (c == '\r') {  // line breaks of the source read as "\n"
      out.push_back('\n');
      p += (p + 1 < n && body[p + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '\\') {  // a brace of an interpolated body; a doubled one stands for one
      out.push_back(c);
      p += (p + 1 < n && body[p + 1] == c) ? 2 : 1;
      continue;
    }
    if (shape.raw || p + 1 >= n) {  // a raw backslash, or one before a replacement field
      out.push_back('\\');
      ++p;
      continue;
    }
    const size_t escape = p;
    const char e = body[p + 1];
    p += 2;
    switch (e) {
      case '\n': continue;  // a continuation inside the literal
      case '\r':
        if (p < n && body[p] == '\n') ++p;
        continue;
      case '\\': out.push_back('\\'); continue;
      case '\'': out.push_back('\''); continue;
      case '"': out.push_back('"'); continue;
      case 'a': out.push_back('\a'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'v': out.push_back('\v'); continue;
      default: break;
    }
    if (e >= '0' && e <= '7') {
      uint32_t v = static_cast<uint32_t>(e - '0');
      for (int i = 0; i < 2 && p < n && body[p] >= '0' && body[p] <= '7'; ++i, ++p) {
        v = v * 8 + static_cast<uint32_t>(body[p] - '0');
      }
      if (shape.bytes) {
        out.push_back(static_cast<char>(v & 0xFF));
      } else {
        append_utf8(out, v);
      }
      continue;
    }
    if (e == 'x' || (!shape.bytes && (e == 'u' || e == 'U'))) {
      const size_t count = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      size_t read = 0;
      const uint32_t v = read_hex(body, p, count, read);
      p += read;
      if (read < count) {
        const LiteralErrorKind kind = e == 'u'     ? LiteralErrorKind::kTruncatedU16
                                      : e == 'U'   ? LiteralErrorKind::kTruncatedU32
                                      : shape.bytes ? LiteralErrorKind::kInvalidByteHex
                                                    : LiteralErrorKind::kTruncatedHex;
        return error_at(kind, escape, p);
      }
      if (shape.bytes) {
        out.push_back(static_cast<char>(v));
      } else if (v > 0x10FFFF) {
        return error_at(LiteralErrorKind::kIllegalCharacter, escape, p);
      } else {
        append_utf8(out, v);
      }
      continue;
    }
    if (!shape.bytes && e == 'N') {
      const size_t close = p < n && body[p] == '{' ? body.find('}', p) : std::string_view::npos;
      if (close == std::string_view::npos) return error_at(LiteralErrorKind::kMalformedName, escape, p);
      if (close == p + 1) return error_at(LiteralErrorKind::kMalformedName, escape, close + 1);
      const auto cp = char_from_name(body.substr(p + 1, close - p - 1));
      if (!cp) return error_at(LiteralErrorKind::kUnknownName, escape, close + 1);
      append_utf8(out, *cp);
      p = close + 1;
      continue;
    }
    // An unknown escape keeps its backslash; the next byte reads on its own.
    out.push_back('\\');
    p = escape + 1;
  }
  return std::nullopt;
}

DecodedLiteral decode_str_literal(std::string_view body, bool raw) { return decode(body, {.raw = raw}); }
DecodedLiteral decode_bytes_literal(std::string_view body, bool raw) {
  return decode(body, {.raw = raw, .bytes = true});
}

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
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
    clean.push_back(c);
  }
  if (clean[0] == '+' || clean[0] == '-') return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (ptr != clean.data() + clean.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range)
    return std::strtod(clean.c_str(), nullptr);  // inf or 0, as Python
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
    const bool ok = first ? (c == '_' || u_hasBinaryProperty(c, UCHAR_XID_START))
                          : u_hasBinaryProperty(c, UCHAR_XID_CONTINUE);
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
