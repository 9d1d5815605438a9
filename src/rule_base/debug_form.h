// Debug forms of settings records: `Name { field: value, … }`.
//
// Two styles. Compact: `Off { facet: Some("explode"), rule: reflow-collections }`. Alternate
// (multi-line): every field, list entry or tuple member on a line of its own, indented by four
// blanks and followed by a comma:
//
//   Off {
//       facet: Some(
//           "explode",
//       ),
//       rule: reflow-collections,
//   }
//
// Texts print debug-quoted, rule ids bare, optional values as `None` / `Some(…)`, lists as `[…]`,
// sets as `{…}`; a record without fields prints its name alone. A type gets its form from a
// `debug_fmt(DebugOut&, const T&)` found by argument-dependent lookup, or from a specialisation
// of `DebugForm<T>`.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rule_registry/registry.h"

namespace velin::rules {

class DebugOut;

template <class T, class = void>
struct DebugForm {
  static void fmt(DebugOut& out, const T& value) { debug_fmt(out, value); }
};

/// The text a debug form is written into, with its style.
class DebugOut {
 public:
  explicit DebugOut(bool alternate) : alternate_(alternate) {}

  bool alternate() const { return alternate_; }
  void write(std::string_view text) { text_ += text; }
  std::string& text() { return text_; }

  template <class T>
  void value(const T& v) {
    DebugForm<T>::fmt(*this, v);
  }

  /// Writes `v` in this style into a fresh buffer and appends it with every line indented by four
  /// blanks, followed by ",\n" (the alternate form of one member).
  template <class T>
  void padded_member(std::string_view prefix, const T& v) {
    DebugOut inner(alternate_);
    inner.write(prefix);
    inner.value(v);
    inner.write(",\n");
    write_padded(inner.text());
  }

 private:
  void write_padded(std::string_view text);

  std::string text_;
  bool alternate_;
};

/// `Name { a: …, b: … }`; with no field, `Name`.
class DebugRecord {
 public:
  DebugRecord(DebugOut& out, std::string_view name) : out_(out) { out_.write(name); }

  template <class T>
  DebugRecord& field(std::string_view name, const T& v) {
    if (out_.alternate()) {
      out_.write(any_ ? "" : " {\n");
      std::string prefix(name);
      prefix += ": ";
      out_.padded_member(prefix, v);
    } else {
      out_.write(any_ ? ", " : " { ");
      out_.write(name);
      out_.write(": ");
      out_.value(v);
    }
    any_ = true;
    return *this;
  }

  void finish() {
    if (any_) out_.write(out_.alternate() ? "}" : " }");
  }

 private:
  DebugOut& out_;
  bool any_ = false;
};

/// `Name(value)`: tuple forms such as `Some(…)`, `Cap(16)`, `AllowPattern("_*")`.
template <class T>
void debug_tuple(DebugOut& out, std::string_view name, const T& v) {
  out.write(name);
  if (out.alternate()) {
    out.write("(\n");
    out.padded_member("", v);
    out.write(")");
  } else {
    out.write("(");
    out.value(v);
    out.write(")");
  }
}

/// `[a, b]` or `{a, b}` over any range.
template <class Range>
void debug_sequence(DebugOut& out, const Range& items, char open, char close) {
  out.write(std::string_view(&open, 1));
  bool any = false;
  for (const auto& item : items) {
    if (out.alternate()) {
      if (!any) out.write("\n");
      out.padded_member("", item);
    } else {
      if (any) out.write(", ");
      out.value(item);
    }
    any = true;
  }
  out.write(std::string_view(&close, 1));
}

/// The debug form of `v` as a string.
template <class T>
std::string debug_string(const T& v, bool alternate = false) {
  DebugOut out(alternate);
  out.value(v);
  return std::move(out.text());
}

template <>
struct DebugForm<bool> {
  static void fmt(DebugOut& out, bool v) { out.write(v ? "true" : "false"); }
};

template <class T>
struct DebugForm<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void fmt(DebugOut& out, T v) {
    if constexpr (std::is_signed_v<T>) {
      out.write(std::to_string(static_cast<long long>(v)));
    } else {
      out.write(std::to_string(static_cast<unsigned long long>(v)));
    }
  }
};

template <>
struct DebugForm<std::string_view> {
  static void fmt(DebugOut& out, std::string_view v) { out.write(rules::debug_quote(v)); }
};

template <>
struct DebugForm<std::string> {
  static void fmt(DebugOut& out, const std::string& v) { out.write(rules::debug_quote(v)); }
};

/// Text written as it is, without quotes.
struct BareText {
  std::string_view text;
};
template <>
struct DebugForm<BareText> {
  static void fmt(DebugOut& out, BareText v) { out.write(v.text); }
};

/// Rule ids print bare: `reflow-collections`.
template <>
struct DebugForm<rules::RuleId> {
  static void fmt(DebugOut& out, rules::RuleId v) { out.write(rules::rule_id_text(v)); }
};

template <class T>
struct DebugForm<std::optional<T>> {
  static void fmt(DebugOut& out, const std::optional<T>& v) {
    if (v) {
      debug_tuple(out, "Some", *v);
    } else {
      out.write("None");
    }
  }
};

template <class T>
struct DebugForm<std::vector<T>> {
  static void fmt(DebugOut& out, const std::vector<T>& v) { debug_sequence(out, v, '[', ']'); }
};

template <class T>
struct DebugForm<std::set<T>> {
  static void fmt(DebugOut& out, const std::set<T>& v) { debug_sequence(out, v, '{', '}'); }
};

}  // namespace velin::rules
