// Readers of Python's two string-formatting grammars: printf-style `%` formats and
// `str.format` format strings. Both work on source text as written (escapes untouched) and
// return views into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velin::syntax {

// ---- printf-style "%" formats ----

namespace percent_flags {
inline constexpr uint8_t kAlternate = 1u << 0;  // #
inline constexpr uint8_t kZero = 1u << 1;       // 0
inline constexpr uint8_t kLeft = 1u << 2;       // -
inline constexpr uint8_t kSpace = 1u << 3;      // blank
inline constexpr uint8_t kPlus = 1u << 4;       // +
}  // namespace percent_flags

/// A width or precision of a conversion spec.
struct PercentAmount {
  enum class Kind : uint8_t {
    kNone,
    kNumber,   // digits: `value`
    kStar,     // "*": taken from the operands
    kBareDot,  // precision "." without digits: 0
  };
  Kind kind = Kind::kNone;
  uint32_t value = 0;

  bool operator==(const PercentAmount&) const = default;
};

/// One conversion spec: "%" [ "(" key ")" ] flags [width] ["." precision] [h|l|L] type.
struct PercentSpec {
  std::optional<std::string_view> key;  // the mapping key without its parentheses
  uint8_t flags = 0;                    // percent_flags bits
  PercentAmount width;
  PercentAmount precision;
  char type = 's';  // one of d i u o x X e E f F g G c r s a b
};

/// Literal text (as written; "%%" gives an item holding one "%") or a conversion spec.
struct PercentItem {
  bool is_spec = false;
  std::string_view text;  // the literal text, or the whole conversion specifier ("%-5.2f")
  PercentSpec spec;       // when is_spec
};

/// Reads a printf-style format. None when it does not parse: a "%" at the end, an unclosed
/// mapping key, a width or precision above 2^31, or a type character outside the list above.
std::optional<std::vector<PercentItem>> parse_percent_format(std::string_view format);

/// The format spec that an f-string field needs to render like a converted `%` spec: ":", then
/// "<" for "-", "+" for "+" else a blank for " ", "#" for "#", "0" for "0" unless "-", the width,
/// "." and the precision (".0" for a bare dot), and the type letter ("%-8.3e" gives ":<8.3e").
/// None when the width or the precision is "*".
std::optional<std::string> percent_spec_suffix(const PercentSpec& spec);

/// Literal text made fit for the literal part of an f-string: "{" and "}" doubled. When not raw,
/// a named escape ("\N{...}" up to its "}") is copied unchanged, and a backslash is copied with
/// the character after it (doubled when it is a brace).
std::string escape_fstring_literal(std::string_view text, bool raw);

// ---- str.format format strings ----

/// One item of a format string, as `_string.formatter_parser` yields them: the literal text
/// before a replacement field ("{{" and "}}" give one brace: the literal ends after the first of
/// the two), and the field when there is one.
struct FormatItem {
  std::string_view literal;
  bool has_field = false;
  std::string_view field_name;   // as written: "0", "name.attr[1]", "" (automatic)
  std::string_view conversion;   // the character after "!", empty without
  std::string_view format_spec;  // after ":", nested fields included; empty without
};

/// A format string read into items, or the error message Python gives ("Single '}' encountered
/// in format string", "expected '}' before end of string", "unmatched '{' in format spec", ...).
struct FormatParse {
  std::vector<FormatItem> items;
  std::string error;
  bool ok() const { return error.empty(); }
};

FormatParse parse_format_string(std::string_view format);

/// An accessor after the first part of a field name: ".name", "[digits]" or "[other text]".
struct FormatAccessor {
  enum class Kind : uint8_t { kAttribute, kIndex, kKey };
  Kind kind = Kind::kAttribute;
  std::string_view text;  // the name, the digits or the key
  uint64_t index = 0;     // kIndex

  bool operator==(const FormatAccessor&) const = default;
};

/// A field name split as `_string.formatter_field_name_split` does.
struct FormatFieldName {
  enum class Kind : uint8_t { kAuto, kIndex, kKeyword };
  Kind kind = Kind::kAuto;
  uint64_t index = 0;         // kIndex
  std::string_view keyword;   // kKeyword
  std::vector<FormatAccessor> accessors;
  std::string error;          // set when the name does not split ("Empty attribute in format string")
  bool ok() const { return error.empty(); }
};

FormatFieldName split_field_name(std::string_view field_name);

}  // namespace velin::syntax
