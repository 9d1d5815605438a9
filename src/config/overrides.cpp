#include "config/overrides.h"

#include <filesystem>

#include "config/read.h"
#include "support/check.h"

namespace velin::config {
namespace {

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  for (const auto& part : std::filesystem::path(path).lexically_normal()) {
    std::string text = part.string();
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

TomlError element_error(TomlError error, size_t index) {
  return std::move(error).with_key(std::to_string(index)).with_key("overrides");
}

}  // namespace

bool ConfigOverride::matches(std::string_view file_path, std::string_view dir) const {
  if (paths.empty()) return false;
  std::vector<std::string> file = components(file_path);
  std::vector<std::string> base = components(dir);
  if (base.size() > file.size()) return false;
  for (size_t i = 0; i < base.size(); ++i)
    if (base[i] != file[i]) return false;
  std::string relative;
  for (size_t i = base.size(); i < file.size(); ++i) {
    if (!relative.empty()) relative += '/';
    relative += file[i];
  }
  return paths.matches(relative);
}

Expected<GlobSet, GlobError> compile_override_paths(std::span<const std::string> patterns) {
  std::vector<Glob> globs;
  for (const std::string& pattern : patterns) {
    auto glob = Glob::compile(pattern, GlobDialect::kPath);
    if (!glob.ok()) return Unexpected{std::move(glob).error()};
    globs.push_back(std::move(glob).value());
  }
  return GlobSet(std::move(globs));
}

Expected<std::vector<ConfigOverride>, ConfigError> read_overrides(const TomlArray& elements,
                                                                  NoticeSink& sink) {
  std::vector<ConfigOverride> out;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (!elements[i].is_table())
      return Unexpected{
          ConfigError(element_error(invalid_type(elements[i], "struct ConfigOverride"), i))};
    TomlTable body = elements[i].as_table();
    std::optional<TomlValue> paths = body.remove("paths");
    if (!paths)
      return Unexpected{ConfigError(element_error(TomlError::custom("missing field `paths`"), i))};
    if (!paths->is_array())
      return Unexpected{
          ConfigError(element_error(invalid_type(*paths, "a sequence").with_key("paths"), i))};
    std::vector<std::string> patterns;
    for (const TomlValue& p : paths->as_array()) {
      if (p.kind() != TomlKind::kString)
        return Unexpected{
            ConfigError(element_error(invalid_type(p, "a string").with_key("paths"), i))};
      patterns.push_back(p.as_text());
    }
    auto checked = Config::deserialize(body, report_unknown_key(sink));
    if (!checked.ok()) return Unexpected{ConfigError(element_error(std::move(checked).error(), i))};
    auto set = compile_override_paths(patterns);
    if (!set.ok()) return Unexpected{ConfigError(std::move(set).error())};
    out.push_back(ConfigOverride{std::move(set).value(), std::move(body)});
  }
  return out;
}

Expected<ConfigSource, ConfigError> source_from_table(std::string dir, TomlTable table,
                                                      NoticeSink& sink) {
  std::vector<ConfigOverride> overrides;
  if (std::optional<TomlValue> value = table.remove("overrides")) {
    if (!value->is_array())
      return Unexpected{ConfigError(invalid_type(*value, "a sequence").with_key("overrides"))};
    auto read = read_overrides(value->as_array(), sink);
    if (!read.ok()) return Unexpected{std::move(read).error()};
    overrides = std::move(read).value();
  }
  auto config = Config::deserialize(table, report_unknown_key(sink));
  if (!config.ok()) return Unexpected{ConfigError(std::move(config).error())};
  std::string text = config->to_toml_string();
  return ConfigSource{std::move(dir), std::move(table), std::move(text), std::move(overrides)};
}

std::optional<TomlTable> merged_table_for(const ConfigSource& source, std::string_view file_path) {
  std::optional<TomlTable> merged;
  for (const ConfigOverride& o : source.overrides) {
    if (!o.matches(file_path, source.dir)) continue;
    if (!merged) merged = source.base;
    merge_tables(*merged, o.body);
  }
  return merged;
}

std::string config_text_for(const ConfigSource& source, std::string_view file_path) {
  std::optional<TomlTable> merged = merged_table_for(source, file_path);
  if (!merged) return source.text;
  auto config = Config::deserialize(*merged, ignore_unknown_keys());
  VELIN_CHECK(config.ok(), "base and override bodies validated at load");
  return config->to_toml_string();
}

Config apply_overrides(const ConfigSource& source, std::string_view file_path) {
  std::optional<TomlTable> merged = merged_table_for(source, file_path);
  auto config = Config::deserialize(merged ? *merged : source.base, ignore_unknown_keys());
  VELIN_CHECK(config.ok(), "base and override bodies validated at load");
  return std::move(config).value();
}

void merge_tables(TomlTable& base, const TomlTable& overlay) {
  for (const auto& [key, value] : overlay) {
    TomlValue* existing = base.find(key);
    if (existing && existing->is_table() && value.is_table()) {
      merge_tables(existing->as_table(), value.as_table());
    } else {
      base.set(key, value);
    }
  }
}

void drop_default_entries(TomlTable& table, const TomlTable& defaults) {
  for (auto it = table.begin(); it != table.end();) {
    const TomlValue* fallback = defaults.find(it->first);
    if (!fallback) {
      ++it;
      continue;
    }
    if (it->second.is_table() && fallback->is_table()) {
      drop_default_entries(it->second.as_table(), fallback->as_table());
      it = it->second.as_table().empty() ? table.erase(it) : std::next(it);
      continue;
    }
    it = it->second == *fallback ? table.erase(it) : std::next(it);
  }
}

}  // namespace velin::config
