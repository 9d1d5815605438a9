#include "syntax/format_spec.h"

namespace velin::syntax {
namespace {

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// Digits at text[p...] as a number; false when above 2^31 - 1.
bool read_number(std::string_view text, size_t& p, uint32_t& value) {
  uint64_t v = 0;
  while (p < text.size() && is_decimal_digit(text[p])) {
    v = v * 10 + static_cast<uint64_t>(text[p] - '0');
    if (v > 0x7FFFFFFF) return false;
    ++p;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_decimal_digit(c)) return false;
  }
  return true;
}

// Decimal digits as u64; none on overflow.
std::optional<uint64_t> to_index(std::string_view digits) {
  uint64_t v = 0;
  for (char c : digits) {
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

size_t utf8_length(char lead) {
  const auto b = static_cast<uint8_t>(lead);
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::optional<std::vector<PercentItem>> parse_percent_format(std::string_view format) {
  std::vector<PercentItem> items;
  size_t p = 0;
  size_t literal_start = 0;
  auto flush_literal = [&](size_t end) {
    if (end > literal_start)
      items.push_back(PercentItem{false, format.substr(literal_start, end - literal_start), {}});
  };
  while (p < format.size()) {
    if (format[p] != '%') {
      ++p;
      continue;
    }
    flush_literal(p);
    const size_t spec_start = p++;
    if (p >= format.size()) return std::nullopt;
    if (format[p] == '%') {
      items.push_back(PercentItem{false, format.substr(p, 1), {}});
      literal_start = ++p;
      continue;
    }
    PercentSpec spec;
    if (format[p] == '(') {
      // The key runs to the parenthesis that balances the opening one.
      int depth = 1;
      const size_t key_start = ++p;
      while (p < format.size() && depth > 0) {
        if (format[p] == '(') ++depth;
        if (format[p] == ')') --depth;
        ++p;
      }
      if (depth > 0) return std::nullopt;
      spec.key = format.substr(key_start, p - 1 - key_start);
    }
    for (; p < format.size(); ++p) {
      const char c = format[p];
      if (c == '#') spec.flags |= percent_flags::kAlternate;
      else if (c == '0') spec.flags |= percent_flags::kZero;
      else if (c == '-') spec.flags |= percent_flags::kLeft;
      else if (c == ' ') spec.flags |= percent_flags::kSpace;
      else if (c == '+') spec.flags |= percent_flags::kPlus;
      else break;
    }
    if (p < format.size() && format[p] == '*') {
      spec.width.kind = PercentAmount::Kind::kStar;
      ++p;
    } else if (p < format.size() && is_decimal_digit(format[p])) {
      spec.width.kind = PercentAmount::Kind::kNumber;
      if (!read_number(format, p, spec.width.value)) return std::nullopt;
    }
    if (p < format.size() && format[p] == '.') {
      ++p;
      if (p < format.size() && format[p] == '*') {
        spec.precision.kind = PercentAmount::Kind::kStar;
        ++p;
      } else if (p < format.size() && is_decimal_digit(format[p])) {
        spec.precision.kind = PercentAmount::Kind::kNumber;
        if (!read_number(format, p, spec.precision.value)) return std::nullopt;
      } else {
        spec.precision.kind = PercentAmount::Kind::kBareDot;
      }
    }
    if (p < format.size() && (format[p] == 'h' || format[p] == 'l' || format[p] == 'L')) ++p;
    if (p >= format.size()) return std::nullopt;
    const char type = format[p];
    if (std::string_view("diuoxXeEfFgGcrsab").find(type) == std::string_view::npos) return std::nullopt;
    spec.type = type;
    ++p;
    items.push_back(PercentItem{true, format.substr(spec_start, p - spec_start), spec});
    literal_start = p;
  }
  flush_literal(p);
  return items;
}

std::optional<std::string> percent_spec_suffix(const PercentSpec& spec) {
  if (spec.width.kind == PercentAmount::Kind::kStar || spec.precision.kind == PercentAmount::Kind::kStar) {
    return std::nullopt;
  }
  std::string out = ":";
  if (spec.flags & percent_flags::kLeft) out += '<';
  if (spec.flags & percent_flags::kPlus) {
    out += '+';
  } else if (spec.flags & percent_flags::kSpace) {
    out += ' ';
  }
  if (spec.flags & percent_flags::kAlternate) out += '#';
  if ((spec.flags & percent_flags::kZero) && !(spec.flags & percent_flags::kLeft)) out += '0';
  if (spec.width.kind == PercentAmount::Kind::kNumber) out += std::to_string(spec.width.value);
  if (spec.precision.kind == PercentAmount::Kind::kNumber) out += "." + std::to_string(spec.precision.value);
  if (spec.precision.kind == PercentAmount::Kind::kBareDot) out += ".0";
  out += spec.type;
  return out;
}

std::string escape_fstring_literal(std::string_view text, bool raw) {
  if (text.find_first_of("{}") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  size_t p = 0;
  while (p < text.size()) {
    const char c = text[p];
    if (!raw && c == '\\' && p + 1 < text.size()) {
      if (text[p + 1] == 'N' && p + 2 < text.size() && text[p + 2] == '{') {
        const size_t close = text.find('}', p + 3);
        const size_t end = close == std::string_view::npos ? text.size() : close + 1;
        out.append(text.substr(p, end - p));
        p = end;
        continue;
      }
      out += c;
      const char n = text[p + 1];
      out += n;
      if (n == '{' || n == '}') out += n;
      p += 2;
      continue;
    }
    out += c;
    if (c == '{' || c == '}') out += c;
    ++p;
  }
  return out;
}

FormatParse parse_format_string(std::string_view s) {
  FormatParse out;
  size_t p = 0;
  while (p < s.size()) {
    // Literal text up to a brace.
    const size_t start = p;
    char c = 0;
    bool markup = false;
    while (p < s.size()) {
      c = s[p++];
      if (c == '{' || c == '}') {
        markup = true;
        break;
      }
    }
    const bool at_end = p >= s.size();
    size_t len = p - start;
    if (c == '}' && markup && (at_end || s[p] != '}')) {
      out.error = "Single '}' encountered in format string";
      return out;
    }
    if (at_end && markup && c == '{') {
      out.error = "Single '{' encountered in format string";
      return out;
    }
    if (markup) {
      if (s[p] == c) {
        ++p;  // a doubled brace: the literal keeps one and no field follows
        markup = false;
      } else {
        --len;
      }
    }
    FormatItem item;
    item.literal = s.substr(start, len);
    if (!markup) {
      out.items.push_back(item);
      continue;
    }
    // The field: name up to "!", ":" or "}", brackets skipped.
    item.has_field = true;
    const size_t name_start = p;
    c = 0;
    while (p < s.size()) {
      c = s[p++];
      if (c == '{') {
        out.error = "unexpected '{' in field name";
        return out;
      }
      if (c == '[') {
        while (p < s.size() && s[p] != ']') ++p;
        continue;
      }
      if (c == '}' || c == ':' || c == '!') break;
    }
    item.field_name =
        s.substr(name_start, (c == '}' || c == ':' || c == '!') ? p - 1 - name_start : p - name_start);
    if (c == '!' || c == ':') {
      if (c == '!') {
        if (p >= s.size()) {
          out.error = "end of string while looking for conversion specifier";
          return out;
        }
        const size_t n = std::min(utf8_length(s[p]), s.size() - p);
        item.conversion = s.substr(p, n);
        p += n;
        if (p < s.size()) {
          c = s[p++];
          if (c == '}') {
            out.items.push_back(item);
            continue;
          }
          if (c != ':') {
            out.error = "expected ':' after conversion specifier";
            return out;
          }
        }
      }
      const size_t spec_start = p;
      int count = 1;
      bool closed = false;
      while (p < s.size()) {
        c = s[p++];
        if (c == '{') ++count;
        if (c == '}' && --count == 0) {
          item.format_spec = s.substr(spec_start, p - 1 - spec_start);
          closed = true;
          break;
        }
      }
      if (!closed) {
        out.error = "unmatched '{' in format spec";
        return out;
      }
    } else if (c != '}' || p > s.size()) {
      out.error = "expected '}' before end of string";
      return out;
    }
    out.items.push_back(item);
  }
  return out;
}

FormatFieldName split_field_name(std::string_view name) {
  FormatFieldName out;
  size_t p = 0;
  while (p < name.size() && name[p] != '.' && name[p] != '[') ++p;
  const std::string_view first = name.substr(0, p);
  if (first.empty()) {
    out.kind = FormatFieldName::Kind::kAuto;
  } else if (all_digits(first)) {
    const auto index = to_index(first);
    if (!index) {
      out.error = "Too many decimal digits in format string";
      return out;
    }
    out.kind = FormatFieldName::Kind::kIndex;
    out.index = *index;
  } else {
    out.kind = FormatFieldName::Kind::kKeyword;
    out.keyword = first;
  }
  while (p < name.size()) {
    const char c = name[p++];
    FormatAccessor accessor;
    if (c == '.') {
      const size_t start = p;
      while (p < name.size() && name[p] != '.' && name[p] != '[') ++p;
      accessor.kind = FormatAccessor::Kind::kAttribute;
      accessor.text = name.substr(start, p - start);
    } else if (c == '[') {
      const size_t start = p;
      while (p < name.size() && name[p] != ']') ++p;
      if (p >= name.size()) {
        out.error = "Missing ']' in format string";
        return out;
      }
      accessor.text = name.substr(start, p - start);
      ++p;
      if (p < name.size() && name[p] != '.' && name[p] != '[') {
        out.error = "Only '.' or '[' may follow ']' in format field specifier";
        return out;
      }
      accessor.kind = FormatAccessor::Kind::kKey;
      if (all_digits(accessor.text)) {
        const auto index = to_index(accessor.text);
        if (!index) {
          out.error = "Too many decimal digits in format string";
          return out;
        }
        accessor.kind = FormatAccessor::Kind::kIndex;
        accessor.index = *index;
      }
    } else {
      out.error = "Only '.' or '[' may follow ']' in format field specifier";
      return out;
    }
    if (accessor.text.empty()) {
      out.error = "Empty attribute in format string";
      return out;
    }
    out.accessors.push_back(accessor);
  }
  return out;
}

}  // namespace velin::syntax
