// Python literals: string flags and parts, the values of string, bytes and number literals,
// identifier and keyword tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "syntax/text_range.h"
#include "syntax/token.h"

namespace velin::syntax {

/// The prefix kind of a string literal; at most one applies.
enum class StringPrefixKind : uint8_t { kNone, kUnicode, kBytes, kFString, kTString };

/// A string-like token's flags, seen as a literal's spelling.
struct StringFlags {
  StringPrefixKind prefix = StringPrefixKind::kNone;
  bool raw = false;  // r or R
  bool double_quotes = false;
  bool triple = false;

  constexpr bool operator==(const StringFlags&) const = default;
};

/// Reads `token_flags` bits; f-string wins over t-string, bytes and unicode, in that order.
StringFlags string_flags(uint16_t token_flags);

/// Prefix length in bytes: 2 for b/f/t with r, 1 for one of b, f, t, u, r, R alone, else 0.
uint32_t prefix_length(StringFlags flags);
/// Quote length in bytes: 3 when triple quoted, else 1.
inline uint32_t quote_length(StringFlags flags) { return flags.triple ? 3 : 1; }

/// The body of a String token (between its quotes, escapes as written): from start + prefix +
/// quote to end - quote; an unclosed string (kUnclosed) runs to its end.
TextRange string_body_range(const Token& token);

/// How a literal's body reads. A raw body keeps its backslashes; a bytes body refuses bytes
/// >= 0x80 and knows no \\N, \\u or \\U; an interpolated body (a literal part of an f- or
/// t-string) reads "{{" and "}}" as one brace.
struct LiteralShape {
  bool raw = false;
  bool bytes = false;
  bool interpolated = false;
};

/// Why Python refuses a literal's body.
enum class LiteralErrorKind : uint8_t {
  kNonAsciiBytes,     // "bytes can only contain ASCII literal characters"
  kInvalidByteHex,    // "invalid \\x escape" (bytes)
  kTruncatedHex,      // "truncated \\xXX escape"
  kTruncatedU16,      // "truncated \\uXXXX escape"
  kTruncatedU32,      // "truncated \\UXXXXXXXX escape"
  kIllegalCharacter,  // "illegal Unicode character" (\\U above U+10FFFF)
  kMalformedName,     // "malformed \\N character escape"
  kUnknownName,       // "unknown Unicode character name"
};

/// The first refused part of a body: its kind and its byte range within the body (the escape
/// from its backslash up to the first byte that does not fit it, or the refused byte).
struct LiteralError {
  LiteralErrorKind kind = LiteralErrorKind::kNonAsciiBytes;
  uint32_t start = 0;
  uint32_t end = 0;
};

/// The codec's words for `kind`, as in the comments of `LiteralErrorKind`.
std::string_view literal_error_text(LiteralErrorKind kind);

/// The offset of the first byte of body[from, end) that does not stand for itself in a body of
/// this shape (a backslash, a carriage return, a brace of an interpolated body, a byte >= 0x80 of
/// a bytes body), or the body's size.
size_t next_special_byte(std::string_view body, size_t from, LiteralShape shape);

/// Appends the value of a literal's body to `out`: every line break as "\\n"; unless raw, the
/// escapes \\newline, \\\\, \\', \\", \\a \\b \\f \\n \\r \\t \\v, octal \\o \\oo \\ooo (a bytes
/// value keeps the low eight bits), \\xhh and, for str, \\N{name} (Unicode names and aliases,
/// the aliases ICU lacks included, any letter case), \\uXXXX and \\UXXXXXXXX; an unknown escape
/// keeps its backslash (Python only warns). Str values are UTF-8, a lone surrogate ("\\ud800") in
/// its three-byte form. Returns the first refused part, `out` then holding a prefix of the value.
std::optional<LiteralError> append_literal_value(std::string_view body, LiteralShape shape, std::string& out);

/// A decoded literal: the value, or the codec's words when Python refuses the body
/// ("truncated \\xXX escape", "unknown Unicode character name", ...).
struct DecodedLiteral {
  std::string value;
  std::string error;
  bool ok() const { return error.empty(); }
};

/// The value of a str literal's body (`append_literal_value` of a plain str body).
DecodedLiteral decode_str_literal(std::string_view body, bool raw);

/// The value of a bytes literal's body (`append_literal_value` of a bytes body).
DecodedLiteral decode_bytes_literal(std::string_view body, bool raw);

/// The value of an integer literal ("0x_1F", "1_000", "0o17", "0b1", "00") as decimal digits
/// without leading zeros, of any size; none when the text is no valid integer literal.
std::optional<std::string> int_literal_decimal(std::string_view text);
/// The value of an integer literal when it fits 64 bits.
std::optional<uint64_t> int_literal_value(std::string_view text);
/// The correctly rounded value of a float literal ("1_0.5e-3", "1.", ".5"), or of the imaginary
/// part of a complex literal ("2j", "1.5J"); integers are accepted too. None when invalid; an
/// overflowing literal gives infinity, as Python does.
std::optional<double> float_literal_value(std::string_view text);

/// True when `text` is a Python identifier: XID_Start or "_" then XID_Continue characters (no
/// NFKC normalisation), keywords included.
bool is_identifier(std::string_view text);
/// True for the 35 hard keywords ("False", "None", "True", "and", ... "yield").
bool is_hard_keyword(std::string_view text);
/// True for the soft keywords "_", "case", "match" and "type".
bool is_soft_keyword(std::string_view text);

}  // namespace velin::syntax
