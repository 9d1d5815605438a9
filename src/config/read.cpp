#include "config/read.h"

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "rule_registry/registry.h"

namespace velin::config {
namespace {

constexpr std::string_view kUntaggedEnum = "data did not match any variant of untagged enum Value";
constexpr std::string_view kRuleEntryExpected = "a boolean toggle or a rule sub-table";
constexpr std::string_view kU32Expected = "u32";
constexpr std::string_view kCountExpected = "usize";
constexpr std::string_view kLineLengthExpected = "a nonzero usize";

using ReadResult = std::optional<TomlError>;

bool is_text(const TomlValue& v) {
  return v.kind() == TomlKind::kString || v.kind() == TomlKind::kDateTime;
}

TomlError invalid_length(size_t count) {
  return TomlError::custom(
      fmt::format("invalid length {}, expected fewer elements in array", count));
}

void report_unknown(const KeyPath& path, std::string_view key, const UnknownKeyFn& on_unknown) {
  if (on_unknown) on_unknown(dotted_key_path(path, key));
}

// ---- primitive readers, one overload per field type ----

ReadResult read_field(const TomlValue& v, CacheConfig& out, KeyPath& path,
                      const UnknownKeyFn& on_unknown);
ReadResult read_field(const TomlValue& v, ImportsConfig& out, KeyPath& path,
                      const UnknownKeyFn& on_unknown);
ReadResult read_field(const TomlValue& v, RuleConfigs& out, KeyPath& path,
                      const UnknownKeyFn& on_unknown);

ReadResult read_field(const TomlValue& v, bool& out, KeyPath&, const UnknownKeyFn&) {
  if (v.kind() != TomlKind::kBoolean) return invalid_type(v, "a boolean");
  out = v.as_bool();
  return std::nullopt;
}

ReadResult read_field(const TomlValue& v, uint32_t& out, KeyPath&, const UnknownKeyFn&) {
  if (v.kind() != TomlKind::kInteger) return invalid_type(v, kU32Expected);
  int64_t i = v.as_integer();
  if (i < 0 || i > std::numeric_limits<uint32_t>::max()) return invalid_value(v, kU32Expected);
  out = static_cast<uint32_t>(i);
  return std::nullopt;
}

// A plain count (`max-attributes`).
ReadResult read_field(const TomlValue& v, uint64_t& out, KeyPath&, const UnknownKeyFn&) {
  if (v.kind() != TomlKind::kInteger) return invalid_type(v, kCountExpected);
  if (v.as_integer() < 0) return invalid_value(v, kCountExpected);
  out = static_cast<uint64_t>(v.as_integer());
  return std::nullopt;
}

// A line length (`code-line-length`, `docstring-line-length`).
ReadResult read_field(const TomlValue& v, std::optional<uint64_t>& out, KeyPath&,
                      const UnknownKeyFn&) {
  if (v.kind() != TomlKind::kInteger) return invalid_type(v, kLineLengthExpected);
  if (v.as_integer() < 1) return invalid_value(v, kLineLengthExpected);
  out = static_cast<uint64_t>(v.as_integer());
  return std::nullopt;
}

ReadResult read_field(const TomlValue& v, InlineBudget& out, KeyPath&, const UnknownKeyFn&) {
  auto r = read_count_cap(v);
  if (!r.ok()) return std::move(r).error();
  out = *r;
  return std::nullopt;
}

ReadResult read_field(const TomlValue& v, MaxShift& out, KeyPath&, const UnknownKeyFn&) {
  auto r = read_max_shift(v);
  if (!r.ok()) return std::move(r).error();
  out = *r;
  return std::nullopt;
}

ReadResult read_field(const TomlValue& v, DocstringStructuredPolicy& out, KeyPath&,
                      const UnknownKeyFn&) {
  auto r = read_docstring_policy(v);
  if (!r.ok()) return std::move(r).error();
  out = *r;
  return std::nullopt;
}

ReadResult read_field(const TomlValue& v, NameList& out, KeyPath&, const UnknownKeyFn&) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  NameList names;
  for (const TomlValue& item : v.as_array()) {
    if (!is_text(item)) return invalid_type(item, "a string");
    names.push_back(item.as_text());
  }
  out = std::move(names);
  return std::nullopt;
}

ReadResult read_field(const TomlValue& v, AllowPattern& out, KeyPath&, const UnknownKeyFn&) {
  if (!is_text(v)) return invalid_type(v, "a string");
  auto pattern = AllowPattern::parse(v.as_text());
  if (!pattern.ok()) return TomlError::custom(pattern.error().display());
  out = std::move(pattern).value();
  return std::nullopt;
}

ReadResult read_field(const TomlValue& v, std::optional<PythonVersion>& out, KeyPath&,
                      const UnknownKeyFn&) {
  if (!is_text(v)) return invalid_type(v, "a string");
  syntax::PythonVersionParse parsed = syntax::parse_python_version(v.as_text());
  if (!parsed.version) return TomlError::custom(std::move(parsed.error));
  out = *parsed.version;
  return std::nullopt;
}

// ---- records ----

// Reads the entries of `table` into the fields `visit` lists, in key order.
template <class Visit>
ReadResult read_keyed(const TomlTable& table, Visit&& visit, KeyPath& path,
                      const UnknownKeyFn& on_unknown) {
  for (const TomlTable::Entry& entry : table) {
    // Named references, not a structured binding: the lambda below captures them (clang 14).
    const std::string& key = entry.first;
    const TomlValue& value = entry.second;
    bool known = false;
    ReadResult error;
    visit([&](std::string_view name, auto& field) {
      if (known || name != key) return;
      known = true;
      path.push_back(key);
      error = read_field(value, field, path, on_unknown);
      path.pop_back();
    });
    if (!known) {
      report_unknown(path, key, on_unknown);
      continue;
    }
    if (error) return std::move(*error).with_key(key);
  }
  return std::nullopt;
}

// The positional form: element i fills the i-th field; surplus elements are refused.
template <class Visit>
ReadResult read_positional(const TomlArray& items, Visit&& visit, KeyPath& path,
                           const UnknownKeyFn& on_unknown) {
  size_t index = 0;
  ReadResult error;
  visit([&](std::string_view, auto& field) {
    if (error || index >= items.size()) return;
    path.push_back(std::to_string(index));
    error = read_field(items[index], field, path, on_unknown);
    path.pop_back();
    ++index;
  });
  if (error) return error;
  if (index < items.size()) return invalid_length(items.size());
  return std::nullopt;
}

template <class Record>
ReadResult read_struct(const TomlValue& v, Record& out, std::string_view expected, KeyPath& path,
                       const UnknownKeyFn& on_unknown) {
  Record record;
  auto visit = [&](auto&& f) { Record::visit(record, f); };
  ReadResult error;
  if (v.is_table()) {
    error = read_keyed(v.as_table(), visit, path, on_unknown);
  } else if (v.is_array()) {
    error = read_positional(v.as_array(), visit, path, on_unknown);
  } else {
    return invalid_type(v, expected);
  }
  if (error) return error;
  out = std::move(record);
  return std::nullopt;
}

ReadResult read_field(const TomlValue& v, CacheConfig& out, KeyPath& path,
                      const UnknownKeyFn& on_unknown) {
  return read_struct(v, out, "struct CacheConfig", path, on_unknown);
}

ReadResult read_field(const TomlValue& v, ImportsConfig& out, KeyPath& path,
                      const UnknownKeyFn& on_unknown) {
  return read_struct(v, out, "struct ImportsConfig", path, on_unknown);
}

ReadResult read_field(const TomlValue& v, RuleConfigs& out, KeyPath& path,
                      const UnknownKeyFn& on_unknown) {
  auto r = read_rule_configs(v, path, on_unknown);
  if (!r.ok()) return std::move(r).error();
  out = std::move(r).value();
  return std::nullopt;
}

// One rule entry: a boolean toggle or the sub-table.
template <class SubTable>
ReadResult read_rule_entry(const TomlValue& v, SubTable& out, KeyPath& path,
                           const UnknownKeyFn& on_unknown) {
  SubTable table;
  if (v.kind() == TomlKind::kBoolean) {
    table.enabled = v.as_bool();
  } else if (v.is_table()) {
    auto visit = [&](auto&& f) { SubTable::visit(table, f); };
    if (auto error = read_keyed(v.as_table(), visit, path, on_unknown)) return error;
  } else {
    return invalid_type(v, kRuleEntryExpected);
  }
  out = std::move(table);
  return std::nullopt;
}

// The top-level keys of `Config`, in key order, with the field each fills.
template <class F>
void visit_config(Config& c, F&& v) {
  v("cache", c.cache);
  v("code-line-length", c.code_line_length);
  v("docstring-line-length", c.docstring_line_length);
  v("docstring-structured-policy", c.docstring_structured_policy);
  v("import-line-length", c.import_line_length);
  v("imports", c.imports);
  v("report-unstable-output", c.report_unstable_output);
  v("rules", c.rules);
  v("target-version", c.target_version);
}

std::string_view kind_word(const TomlValue& v) {
  switch (v.kind()) {
    case TomlKind::kString: return "string";
    case TomlKind::kInteger: return "integer";
    case TomlKind::kFloat: return "float";
    case TomlKind::kBoolean: return "boolean";
    case TomlKind::kDateTime: return "datetime";
    case TomlKind::kArray: return "array";
    case TomlKind::kTable: return "table";
  }
  return "";
}

Expected<DocstringStructuredPolicy, TomlError> policy_variant(std::string_view name) {
  if (name == "code-line-length") return DocstringStructuredPolicy::kCodeLineLength;
  if (name == "docstring-line-length") return DocstringStructuredPolicy::kDocstringLineLength;
  return Unexpected{TomlError::custom(fmt::format(
      "unknown variant `{}`, expected `code-line-length` or `docstring-line-length`", name))};
}

}  // namespace

std::string dotted_key_path(const KeyPath& path, std::string_view key) {
  std::string out;
  for (const std::string& k : path) {
    out += k;
    out += '.';
  }
  out += key;
  return out;
}

std::string describe_value(const TomlValue& v) {
  switch (v.kind()) {
    case TomlKind::kBoolean: return fmt::format("boolean `{}`", v.as_bool() ? "true" : "false");
    case TomlKind::kInteger: return fmt::format("integer `{}`", v.as_integer());
    case TomlKind::kFloat: return fmt::format("floating point `{}`", float_display(v.as_float()));
    case TomlKind::kString:
    case TomlKind::kDateTime: return "string " + rules::debug_quote(v.as_text());
    case TomlKind::kArray: return "sequence";
    case TomlKind::kTable: return "map";
  }
  return "";
}

TomlError invalid_type(const TomlValue& value, std::string_view expected) {
  return TomlError::custom(fmt::format("invalid type: {}, expected {}", describe_value(value), expected));
}

TomlError invalid_value(const TomlValue& value, std::string_view expected) {
  return TomlError::custom(
      fmt::format("invalid value: {}, expected {}", describe_value(value), expected));
}

Expected<InlineBudget, TomlError> read_count_cap(const TomlValue& v) {
  if (v.kind() == TomlKind::kInteger && v.as_integer() >= 1)
    return InlineBudget::of(static_cast<uint64_t>(v.as_integer()));
  if (v.kind() == TomlKind::kBoolean) {
    if (!v.as_bool()) return InlineBudget::none();
    return Unexpected{TomlError::custom("expected a positive integer or `false`, not `true`")};
  }
  return Unexpected{TomlError::custom(std::string(kUntaggedEnum))};
}

Expected<MaxShift, TomlError> read_max_shift(const TomlValue& v) {
  if (v.kind() == TomlKind::kInteger && v.as_integer() >= 0) {
    if (v.as_integer() == 0) return MaxShift::no_shift();
    return MaxShift::capped(static_cast<uint64_t>(v.as_integer()));
  }
  if (v.kind() == TomlKind::kBoolean) {
    if (!v.as_bool()) return MaxShift::unlimited();
    return Unexpected{
        TomlError::custom("`max-shift` accepts a non-negative integer or `false`, not `true`")};
  }
  return Unexpected{TomlError::custom(std::string(kUntaggedEnum))};
}

Expected<DocstringStructuredPolicy, TomlError> read_docstring_policy(const TomlValue& v) {
  if (v.kind() == TomlKind::kString) return policy_variant(v.as_text());
  if (!v.is_table())
    return Unexpected{TomlError::custom("invalid type: unit variant, expected string only")};
  const TomlTable& table = v.as_table();
  if (table.empty())
    return Unexpected{TomlError::custom("wanted exactly 1 element, found 0 elements")};
  if (table.size() > 1)
    return Unexpected{TomlError::custom("wanted exactly 1 element, more than 1 element")};
  const auto& [key, inner] = *table.begin();
  auto variant = policy_variant(key);
  if (!variant.ok()) return variant;
  if (inner.is_table()) {
    if (!inner.as_table().empty()) return Unexpected{TomlError::custom("expected empty table")};
  } else if (inner.is_array()) {
    if (!inner.as_array().empty()) return Unexpected{TomlError::custom("expected empty array")};
  } else {
    return Unexpected{TomlError::custom(fmt::format("expected table, found {}", kind_word(inner)))};
  }
  return variant;
}

Expected<RuleConfigs, TomlError> read_rule_configs(const TomlValue& v, KeyPath& path,
                                                   const UnknownKeyFn& on_unknown) {
  if (v.is_table()) {
    RuleConfigs out;
    bool filled[rules::kRuleCount] = {};
    for (const TomlTable::Entry& entry : v.as_table()) {
      const std::string& key = entry.first;
      const TomlValue& value = entry.second;
      std::optional<rules::RuleId> id = rules::find_rule_id(key);
      if (!id) {
        report_unknown(path, key, on_unknown);
        continue;
      }
      size_t at = rules::rule_position(*id);
      if (filled[at])
        return Unexpected{TomlError::custom(fmt::format("duplicate field `{}`", key))};
      filled[at] = true;
      ReadResult error;
      path.push_back(key);
      RuleConfigs::visit_one(out, *id, [&](auto& table) {
        error = read_rule_entry(value, table, path, on_unknown);
      });
      path.pop_back();
      if (error) return Unexpected{std::move(*error).with_key(key)};
    }
    return out;
  }
  if (v.is_array()) {
    RuleConfigs out;
    const TomlArray& items = v.as_array();
    for (size_t i = 0; i < items.size() && i < rules::kRuleCount; ++i) {
      ReadResult error;
      path.push_back(std::to_string(i));
      RuleConfigs::visit_one(out, rules::rule_at(i), [&](auto& table) {
        error = read_rule_entry(items[i], table, path, on_unknown);
      });
      path.pop_back();
      if (error) return Unexpected{std::move(*error)};
    }
    if (items.size() > rules::kRuleCount) return Unexpected{invalid_length(items.size())};
    return out;
  }
  return Unexpected{invalid_type(v, "struct RuleConfigs")};
}

UnknownKeyFn ignore_unknown_keys() {
  return [](std::string_view) {};
}

Expected<Config, TomlError> Config::deserialize(const TomlTable& table,
                                                const UnknownKeyFn& on_unknown) {
  Config config;
  KeyPath path;
  auto visit = [&](auto&& f) { visit_config(config, f); };
  if (auto error = read_keyed(table, visit, path, on_unknown)) return Unexpected{std::move(*error)};
  return config;
}

}  // namespace velin::config
