// velin's own TOML value tree and error record. The TOML library is used once, in
// `parse_toml`; every reader, merge and writer works on these types.
//
// Tables keep their entries in ascending byte order of their keys, whatever the order of the
// file, so every walk over a table (readers, merges, unknown-key warnings) meets keys in that
// order. Nodes keep no source positions; a date-time keeps its TOML text as written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/expected.h"

namespace velin::config {

enum class TomlKind : uint8_t { kTable, kArray, kString, kInteger, kFloat, kBoolean, kDateTime };

class TomlValue;

/// A map from key to value, iterated in ascending byte order of the keys.
class TomlTable {
 public:
  using Entry = std::pair<std::string, TomlValue>;

  const TomlValue* find(std::string_view key) const;
  TomlValue* find(std::string_view key);
  /// Inserts or replaces the entry of `key`.
  void set(std::string key, TomlValue value);
  /// Removes and returns the entry of `key`, if any.
  std::optional<TomlValue> remove(std::string_view key);

  // Defined after `TomlValue`: the entry vector's members need the complete type.
  size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  std::vector<Entry>::iterator begin();
  std::vector<Entry>::iterator end();
  /// Erases the entry at `it`; returns the iterator after it.
  std::vector<Entry>::iterator erase(std::vector<Entry>::iterator it);

  bool operator==(const TomlTable& other) const;

 private:
  std::vector<Entry> entries_;  // sorted by key, unique
};

using TomlArray = std::vector<TomlValue>;

/// One TOML value. Values compare equal when of the same kind and equal content.
class TomlValue {
 public:
  static TomlValue boolean(bool b) { return TomlValue(b); }
  static TomlValue integer(int64_t i) { return TomlValue(i); }
  static TomlValue floating(double d) { return TomlValue(d); }
  static TomlValue string(std::string s) { return TomlValue(Str{std::move(s)}); }
  static TomlValue date_time(std::string toml_text) { return TomlValue(Date{std::move(toml_text)}); }
  static TomlValue array(TomlArray a) { return TomlValue(std::move(a)); }
  static TomlValue table(TomlTable t) { return TomlValue(std::move(t)); }

  TomlKind kind() const { return static_cast<TomlKind>(v_.index()); }
  bool is_table() const { return kind() == TomlKind::kTable; }
  bool is_array() const { return kind() == TomlKind::kArray; }

  const TomlTable& as_table() const { return std::get<TomlTable>(v_); }
  TomlTable& as_table() { return std::get<TomlTable>(v_); }
  const TomlArray& as_array() const { return std::get<TomlArray>(v_); }
  /// The text of a string, or the TOML text of a date-time.
  const std::string& as_text() const;
  int64_t as_integer() const { return std::get<int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  bool as_bool() const { return std::get<bool>(v_); }

  bool operator==(const TomlValue& other) const;

 private:
  struct Str {
    std::string text;
    bool operator==(const Str&) const = default;
  };
  struct Date {
    std::string text;
    bool operator==(const Date&) const = default;
  };
  template <class T>
  explicit TomlValue(T v) : v_(std::move(v)) {}
  // Alternative order matches `TomlKind`.
  std::variant<TomlTable, TomlArray, Str, int64_t, double, bool, Date> v_;
};

inline size_t TomlTable::size() const { return entries_.size(); }
inline bool TomlTable::empty() const { return entries_.empty(); }
inline std::vector<TomlTable::Entry>::const_iterator TomlTable::begin() const { return entries_.begin(); }
inline std::vector<TomlTable::Entry>::const_iterator TomlTable::end() const { return entries_.end(); }
inline std::vector<TomlTable::Entry>::iterator TomlTable::begin() { return entries_.begin(); }
inline std::vector<TomlTable::Entry>::iterator TomlTable::end() { return entries_.end(); }
inline std::vector<TomlTable::Entry>::iterator TomlTable::erase(std::vector<Entry>::iterator it) {
  return entries_.erase(it);
}

/// A byte range of the parsed input.
struct TomlSpan {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const TomlSpan&) const = default;
};

/// The error record of the TOML reader and of the configuration readers built on it.
struct TomlError {
  std::string message;
  /// The document text, when the error arose while parsing it.
  std::shared_ptr<const std::string> input;
  /// The keys from the root table down to the offending value, outermost first.
  std::vector<std::string> keys;
  /// Where in `input` a syntax error lies; read errors of the value tree have none.
  std::optional<TomlSpan> span;

  static TomlError custom(std::string message) { return TomlError{std::move(message), {}, {}, {}}; }
  /// Puts `key` in front of `keys`.
  TomlError with_key(std::string key) &&;

  /// With span and input: "TOML parse error at line L, column C", a three-line snippet with
  /// carets, then the message; otherwise the message alone; then "in `a.b`" when there are
  /// keys. Every line ends in "\n".
  std::string display() const;
  /// `Error { message: "...", input: ..., keys: [...], span: ... }`.
  std::string debug() const;
};

/// Parses a TOML document into its root table; a syntax error carries `input` and `span`.
Expected<TomlTable, TomlError> parse_toml(std::string_view text);

/// A TOML string literal for `text`: basic quotes when no escape is needed, else a literal
/// (single-quoted) string when possible, else an escaped basic string.
std::string toml_quote(std::string_view text);

/// A key as written in TOML: bare when made of ASCII letters, digits, `-` and `_`, else quoted.
std::string toml_key(std::string_view key);

/// A value in its inline TOML form (`true`, `3`, `"x"`, `[1, 2]`, `{ a = 1 }`).
std::string toml_inline(const TomlValue& value);

/// Writes a table as a TOML document: each table's non-table entries under its header,
/// sub-tables as dotted sections after them, keys in byte order; a table holding only
/// sub-tables gets no header. Sections are separated by one empty line; LF line ends.
std::string write_toml_document(const TomlTable& table);

/// "floating point" spelling of a double: shortest round-trip digits in plain decimal,
/// ".0" after a finite whole number, "inf", "-inf", "NaN".
std::string float_display(double d);

}  // namespace velin::config
