// The canonical configuration text and the configuration as a TOML table.
#include <limits>

#include <fmt/format.h>

#include "config/config.h"
#include "rule_registry/registry.h"

namespace velin::config {
namespace {

// ---- text forms ----

std::string text_form(bool b) { return b ? "true" : "false"; }
std::string text_form(uint32_t n) { return std::to_string(n); }
std::string text_form(uint64_t n) { return std::to_string(n); }
std::string text_form(const InlineBudget& b) {
  return b.limit ? std::to_string(*b.limit) : std::string("false");
}
std::string text_form(const MaxShift& m) {
  switch (m.kind) {
    case MaxShift::Kind::kNoShift: return "0";
    case MaxShift::Kind::kCap: return std::to_string(m.cap);
    case MaxShift::Kind::kUnlimited: return "false";
  }
  return "";
}
std::string text_form(const NameList& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += toml_quote(names[i]);
  }
  return out + "]";
}
std::string text_form(const AllowPattern& p) { return toml_quote(p.text()); }

struct LineWriter {
  std::string& out;
  template <class T>
  void operator()(std::string_view key, const T& value) const {
    out += key;
    out += " = ";
    out += text_form(value);
    out += '\n';
  }
};

// ---- table values ----

using TableResult = std::optional<TomlError>;

constexpr uint64_t kI64Limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

TableResult count_value(uint64_t n, TomlValue& out) {
  if (n > kI64Limit) return TomlError::custom("u64 value was too large");
  out = TomlValue::integer(static_cast<int64_t>(n));
  return std::nullopt;
}

TableResult table_value(bool b, TomlValue& out) {
  out = TomlValue::boolean(b);
  return std::nullopt;
}
TableResult table_value(uint32_t n, TomlValue& out) {
  out = TomlValue::integer(n);
  return std::nullopt;
}
TableResult table_value(uint64_t n, TomlValue& out) { return count_value(n, out); }
TableResult table_value(const InlineBudget& b, TomlValue& out) {
  if (!b.limit) {
    out = TomlValue::boolean(false);
    return std::nullopt;
  }
  return count_value(*b.limit, out);
}
TableResult table_value(const MaxShift& m, TomlValue& out) {
  switch (m.kind) {
    case MaxShift::Kind::kNoShift: out = TomlValue::integer(0); return std::nullopt;
    case MaxShift::Kind::kCap: return count_value(m.cap, out);
    case MaxShift::Kind::kUnlimited: out = TomlValue::boolean(false); return std::nullopt;
  }
  return std::nullopt;
}
TableResult table_value(const NameList& names, TomlValue& out) {
  TomlArray items;
  for (const std::string& n : names) items.push_back(TomlValue::string(n));
  out = TomlValue::array(std::move(items));
  return std::nullopt;
}
TableResult table_value(const AllowPattern& p, TomlValue& out) {
  out = TomlValue::string(p.text());
  return std::nullopt;
}

template <class Record>
TableResult record_table(const Record& record, TomlTable& out) {
  TableResult error;
  Record::visit(record, [&](std::string_view key, const auto& field) {
    if (error) return;
    TomlValue value = TomlValue::boolean(false);
    error = table_value(field, value);
    out.set(std::string(key), std::move(value));
  });
  return error;
}

}  // namespace

std::string Config::to_toml_string() const {
  std::string top;
  LineWriter top_line{top};
  if (code_line_length) top_line("code-line-length", *code_line_length);
  if (docstring_line_length) top_line("docstring-line-length", *docstring_line_length);
  top += fmt::format("docstring-structured-policy = {}\n",
                     toml_quote(policy_name(docstring_structured_policy)));
  top_line("import-line-length", import_line_length);
  top_line("report-unstable-output", report_unstable_output);
  if (target_version) top += fmt::format("target-version = \"{}\"\n", target_version->to_string());

  std::string out = top;
  out += "\n[cache]\n";
  CacheConfig::visit(cache, LineWriter{out});
  out += "\n[imports]\n";
  ImportsConfig::visit(imports, LineWriter{out});
  RuleConfigs::visit(rules, [&](rules::RuleId id, const auto& table) {
    out += fmt::format("\n[rules.{}]\n", rules::rule_id_text(id));
    std::decay_t<decltype(table)>::visit(table, LineWriter{out});
  });
  return out;
}

Expected<TomlTable, TomlError> Config::to_toml_table() const {
  TomlTable out;
  TableResult error;
  auto put = [&](std::string_view key, const auto& field) {
    if (error) return;
    TomlValue value = TomlValue::boolean(false);
    error = table_value(field, value);
    out.set(std::string(key), std::move(value));
  };
  TomlTable cache_table;
  if ((error = record_table(cache, cache_table))) return Unexpected{std::move(*error)};
  out.set("cache", TomlValue::table(std::move(cache_table)));
  if (code_line_length) put("code-line-length", *code_line_length);
  if (docstring_line_length) put("docstring-line-length", *docstring_line_length);
  out.set("docstring-structured-policy",
          TomlValue::string(std::string(policy_name(docstring_structured_policy))));
  put("import-line-length", import_line_length);
  if (error) return Unexpected{std::move(*error)};
  TomlTable imports_table;
  if ((error = record_table(imports, imports_table))) return Unexpected{std::move(*error)};
  out.set("imports", TomlValue::table(std::move(imports_table)));
  put("report-unstable-output", report_unstable_output);
  TomlTable rules_table;
  RuleConfigs::visit(rules, [&](rules::RuleId id, const auto& table) {
    if (error) return;
    TomlTable sub;
    error = record_table(table, sub);
    rules_table.set(std::string(rules::rule_id_text(id)), TomlValue::table(std::move(sub)));
  });
  if (error) return Unexpected{std::move(*error)};
  out.set("rules", TomlValue::table(std::move(rules_table)));
  if (target_version) out.set("target-version", TomlValue::string(target_version->to_string()));
  return out;
}

}  // namespace velin::config
