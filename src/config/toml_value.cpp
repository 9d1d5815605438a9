#include "config/toml_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "rule_registry/registry.h"
#include "support/check.h"

namespace velin::config {
namespace {

bool key_less(const TomlTable::Entry& e, std::string_view key) {
  return std::string_view(e.first) < key;
}

// Maps toml++ source positions (1-based line, 1-based column in code points) to byte offsets.
class PositionMap {
 public:
  explicit PositionMap(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts_.push_back(i + 1);
  }
  size_t offset(const toml::source_position& p) const {
    if (p.line == 0) return 0;
    size_t line = std::min<size_t>(p.line - 1, starts_.size() - 1);
    size_t at = starts_[line];
    for (size_t col = 1; col < p.column && at < text_.size() && text_[at] != '\n'; ++col) {
      ++at;
      while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
  }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

TomlValue convert(const toml::node& node, const PositionMap& map, std::string_view text);

TomlTable convert_table(const toml::table& table, const PositionMap& map, std::string_view text) {
  TomlTable out;
  for (auto&& [key, child] : table) out.set(std::string(key.str()), convert(child, map, text));
  return out;
}

TomlValue convert(const toml::node& node, const PositionMap& map, std::string_view text) {
  switch (node.type()) {
    case toml::node_type::table:
      return TomlValue::table(convert_table(*node.as_table(), map, text));
    case toml::node_type::array: {
      TomlArray items;
      for (const toml::node& child : *node.as_array()) items.push_back(convert(child, map, text));
      return TomlValue::array(std::move(items));
    }
    case toml::node_type::string:
      return TomlValue::string(std::string(node.as_string()->get()));
    case toml::node_type::integer:
      return TomlValue::integer(node.as_integer()->get());
    case toml::node_type::floating_point:
      return TomlValue::floating(node.as_floating_point()->get());
    case toml::node_type::boolean:
      return TomlValue::boolean(node.as_boolean()->get());
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: {
      size_t start = map.offset(node.source().begin);
      size_t end = std::max(start, map.offset(node.source().end));
      std::string_view written = text.substr(start, end - start);
      while (!written.empty() && (written.back() == ' ' || written.back() == '\t'))
        written.remove_suffix(1);
      return TomlValue::date_time(std::string(written));
    }
    case toml::node_type::none:
      break;
  }
  VELIN_UNREACHABLE("invariant: a parsed TOML node has a value type");
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

}  // namespace

// ---- TomlTable / TomlValue ----

const TomlValue* TomlTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
  return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

TomlValue* TomlTable::find(std::string_view key) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
  return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

void TomlTable::set(std::string key, TomlValue value) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), std::string_view(key), key_less);
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(value);
    return;
  }
  entries_.insert(it, Entry(std::move(key), std::move(value)));
}

std::optional<TomlValue> TomlTable::remove(std::string_view key) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
  if (it == entries_.end() || it->first != key) return std::nullopt;
  TomlValue value = std::move(it->second);
  entries_.erase(it);
  return value;
}

bool TomlTable::operator==(const TomlTable& other) const { return entries_ == other.entries_; }

bool TomlValue::operator==(const TomlValue& other) const { return v_ == other.v_; }

const std::string& TomlValue::as_text() const {
  if (auto* s = std::get_if<Str>(&v_)) return s->text;
  return std::get<Date>(v_).text;
}

// ---- TomlError ----

TomlError TomlError::with_key(std::string key) && {
  keys.insert(keys.begin(), std::move(key));
  return std::move(*this);
}

std::string TomlError::display() const {
  std::string out;
  if (input && span) {
    std::string_view raw = *input;
    size_t start = std::min(span->start, raw.size());
    size_t newline = start == 0 ? std::string_view::npos : raw.rfind('\n', start - 1);
    size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    size_t line = static_cast<size_t>(std::count(raw.begin(), raw.begin() + line_start, '\n'));
    size_t column = char_count(raw.substr(line_start, start - line_start));
    size_t line_end = raw.find('\n', line_start);
    std::string_view content =
        raw.substr(line_start, line_end == std::string_view::npos ? raw.size() - line_start
                                                                   : line_end - line_start);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    std::string line_num = std::to_string(line + 1);
    std::string gutter(line_num.size() + 1, ' ');
    size_t content_chars = char_count(content);
    size_t highlight = std::min(span->end > start ? span->end - start : 0,
                                content_chars > column ? content_chars - column : 0);
    out += fmt::format("TOML parse error at line {}, column {}\n", line + 1, column + 1);
    out += gutter + "|\n";
    out += fmt::format("{} | {}\n", line_num, content);
    out += gutter + "|" + std::string(column + 1, ' ') + "^";
    for (size_t i = 1; i < highlight; ++i) out += '^';
    out += '\n';
  }
  out += message;
  out += '\n';
  if (!keys.empty()) {
    std::string joined;
    for (const std::string& k : keys) {
      if (!joined.empty()) joined += '.';
      joined += k;
    }
    out += fmt::format("in `{}`\n", joined);
  }
  return out;
}

std::string TomlError::debug() const {
  std::string keys_text = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) keys_text += ", ";
    keys_text += rules::debug_quote(keys[i]);
  }
  keys_text += "]";
  std::string input_text = input ? "Some(" + rules::debug_quote(*input) + ")" : "None";
  std::string span_text =
      span ? fmt::format("Some({}..{})", span->start, span->end) : std::string("None");
  return fmt::format("Error {{ message: {}, input: {}, keys: {}, span: {} }}",
                     rules::debug_quote(message), input_text, keys_text, span_text);
}

namespace {

// toml++ recurses once per part of a dotted key, so a key of tens of thousands of parts overflows
// the stack. No real configuration comes near this bound; a longer key is refused as a TOML error.
constexpr size_t kMaxDottedKeyParts = 512;

// The first line whose key (a table header, or what stands before `=` outside quotes) has more
// than `kMaxDottedKeyParts` parts, as a byte range; none when every key is within the bound.
std::optional<TomlSpan> overlong_dotted_key(std::string_view text) {
  size_t line_start = 0;
  while (line_start < text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    size_t dots = 0;
    char quote = 0;
    for (size_t i = line_start; i < line_end; ++i) {
      char c = text[i];
      if (quote != 0) {
        if (c == '\\' && quote == '"') ++i;
        else if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') quote = c;
      else if (c == '=' || c == '#') break;
      else if (c == '.' && ++dots >= kMaxDottedKeyParts) return TomlSpan{line_start, line_end};
    }
    line_start = line_end + 1;
  }
  return std::nullopt;
}

}  // namespace

Expected<TomlTable, TomlError> parse_toml(std::string_view text) {
  if (std::optional<TomlSpan> span = overlong_dotted_key(text)) {
    TomlError error;
    error.message = fmt::format("dotted key has more than {} parts", kMaxDottedKeyParts);
    error.input = std::make_shared<const std::string>(text);
    error.span = *span;
    return Unexpected{std::move(error)};
  }
  try {
    toml::table root = toml::parse(text);
    PositionMap map(text);
    return convert_table(root, map, text);
  } catch (const toml::parse_error& e) {
    PositionMap map(text);
    size_t start = map.offset(e.source().begin);
    size_t end = std::max(start, map.offset(e.source().end));
    TomlError error;
    error.message = std::string(e.description());
    error.input = std::make_shared<const std::string>(text);
    error.span = TomlSpan{start, end};
    return Unexpected{std::move(error)};
  }
}

// ---- writing ----

std::string toml_quote(std::string_view text) {
  bool needs_escape = false, literal_ok = true;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\n' || is_control(c)) needs_escape = true;
    if (c == '\'' || c == '\n' || is_control(c)) literal_ok = false;
  }
  auto wrap = [&](char quote) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(quote);
    out.append(text);
    out.push_back(quote);
    return out;
  };
  if (!needs_escape) return wrap('"');
  if (literal_ok) return wrap('\'');
  std::string out(1, '"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (is_control(c)) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string toml_key(std::string_view key) {
  bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
  return bare ? std::string(key) : toml_quote(key);
}

std::string float_display(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci: [-]D[.DDD]e[+-]XX
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  size_t e = sci.find('e');
  int exponent = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  // value = 0.digits * 10^(exponent + 1)
  long point = static_cast<long>(exponent) + 1;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return negative ? "-" + out : out;
}

std::string toml_inline(const TomlValue& value) {
  switch (value.kind()) {
    case TomlKind::kBoolean: return value.as_bool() ? "true" : "false";
    case TomlKind::kInteger: return std::to_string(value.as_integer());
    case TomlKind::kFloat: {
      double d = value.as_float();
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
      return float_display(d);
    }
    case TomlKind::kString: return toml_quote(value.as_text());
    case TomlKind::kDateTime: return value.as_text();
    case TomlKind::kArray: {
      std::string out = "[";
      bool first = true;
      for (const TomlValue& item : value.as_array()) {
        if (!first) out += ", ";
        first = false;
        out += toml_inline(item);
      }
      return out + "]";
    }
    case TomlKind::kTable: {
      if (value.as_table().empty()) return "{}";
      std::string out = "{ ";
      bool first = true;
      for (const auto& [k, v] : value.as_table()) {
        if (!first) out += ", ";
        first = false;
        out += toml_key(k) + " = " + toml_inline(v);
      }
      return out + " }";
    }
  }
  VELIN_UNREACHABLE("invariant: every TOML kind has an inline form");
}

namespace {

void write_section(const TomlTable& table, const std::string& path, bool is_root,
                   std::vector<std::string>& sections) {
  std::string lines;
  for (const auto& [k, v] : table)
    if (!v.is_table()) lines += toml_key(k) + " = " + toml_inline(v) + "\n";
  if (is_root) {
    sections.push_back(lines);
  } else if (!lines.empty() || table.empty()) {
    sections.push_back("[" + path + "]\n" + lines);
  }
  for (const auto& [k, v] : table)
    if (v.is_table())
      write_section(v.as_table(), path.empty() ? toml_key(k) : path + "." + toml_key(k), false,
                    sections);
}

}  // namespace

std::string write_toml_document(const TomlTable& table) {
  std::vector<std::string> sections;
  write_section(table, "", true, sections);
  std::string out;
  for (const std::string& s : sections) {
    if (s.empty()) continue;
    if (!out.empty()) out += "\n";
    out += s;
  }
  return out;
}

}  // namespace velin::config
