#include "config/source.h"

#include <fmt/format.h>

#include "config/overrides.h"
#include "config/read.h"
#include "support/error_output.h"
#include "support/utf8.h"

namespace velin::config {
namespace {

// A file-system read failure as a configuration error: its own text, then the system's cause.
IoFailure io_failure(const Error& error) {
  std::vector<std::string_view> chain = error.chain();
  std::string cause = chain.size() > 1 ? std::string(chain[1]) : std::string();
  return IoFailure{std::string(chain.front()), error.io_code(), std::move(cause)};
}

struct Found {
  std::string dir;
  TomlTable table;
};

// The candidates of `dir` alone: all three are read, the first present one wins and each
// shadowed one gets its notice.
Expected<std::optional<Found>, ConfigError> probe(const std::string& dir, NoticeSink& sink,
                                                  const FileSystem& fs) {
  std::optional<Found> found;
  ConfigFileKind winner = ConfigFileKind::kToolToml;
  for (ConfigFileKind kind : kProbeOrder) {
    auto table = read_config_file(kind, dir, fs);
    if (!table.ok()) return Unexpected{std::move(table).error()};
    if (!table->has_value()) continue;
    if (found) {
      sink.emit(Notice::precedence(kind, winner, dir));
    } else {
      winner = kind;
      found = Found{dir, std::move(**table)};
    }
  }
  return found;
}

// A found table as the directory's configuration source.
Expected<std::optional<ConfigSource>, ConfigError> source_of(std::optional<Found> found, NoticeSink& sink) {
  if (!found) return std::optional<ConfigSource>();
  auto source = source_from_table(std::move(found->dir), std::move(found->table), sink);
  if (!source.ok()) return Unexpected{std::move(source).error()};
  return std::optional<ConfigSource>(std::move(source).value());
}

// The ancestor search shared by discovery and the run configuration.
Expected<std::optional<Found>, ConfigError> search(std::string_view start, NoticeSink& sink,
                                                   const FileSystem& fs) {
  std::string dir(start);
  while (true) {
    auto found = probe(dir, sink, fs);
    if (!found.ok() || found->has_value()) return found;
    std::optional<std::string> parent = parent_dir(dir);
    if (!parent) return std::optional<Found>();
    dir = std::move(*parent);
  }
}

}  // namespace

Expected<std::optional<TomlTable>, ConfigError> extract_tool_table(std::string_view text) {
  auto document = parse_toml(text);
  if (!document.ok()) return Unexpected{ConfigError(std::move(document).error())};
  const TomlValue* tool = document->find("tool");
  if (!tool || !tool->is_table() || tool->as_table().empty()) return std::optional<TomlTable>();
  const TomlValue* velin = tool->as_table().find("velin");
  if (!velin) return std::optional<TomlTable>();
  if (!velin->is_table())
    return Unexpected{
        ConfigError(invalid_type(*velin, "a table").with_key("velin").with_key("tool"))};
  return std::optional<TomlTable>(velin->as_table());
}

Expected<std::optional<TomlTable>, ConfigError> read_config_file(ConfigFileKind kind,
                                                                 std::string_view dir,
                                                                 const FileSystem& fs) {
  std::string path = join_path(dir, relative_name(kind));
  Result<std::string> content = fs.read_file(path);
  if (!content.ok()) {
    if (is_missing_file(content.error())) return std::optional<TomlTable>();
    return Unexpected{ConfigError(io_failure(content.error()))};
  }
  const std::string& text = *content;
  if (!is_valid_utf8(text))
    return Unexpected{ConfigError(IoFailure{fmt::format("failed to read from file `{}`", path), {},
                                            "stream did not contain valid UTF-8"})};
  if (kind == ConfigFileKind::kPyprojectToml) return extract_tool_table(text);
  auto table = parse_toml(text);
  if (!table.ok()) return Unexpected{ConfigError(std::move(table).error())};
  return std::optional<TomlTable>(std::move(table).value());
}

Expected<std::optional<ConfigSource>, ConfigError> discover_config_source(std::string_view dir,
                                                                          NoticeSink& sink,
                                                                          const FileSystem& fs) {
  auto found = search(dir, sink, fs);
  if (!found.ok()) return Unexpected{std::move(found).error()};
  return source_of(std::move(found).value(), sink);
}

Expected<std::optional<ConfigSource>, ConfigError> directory_config_source(std::string_view dir,
                                                                           NoticeSink& sink,
                                                                           const FileSystem& fs) {
  auto found = probe(std::string(dir), sink, fs);
  if (!found.ok()) return Unexpected{std::move(found).error()};
  return source_of(std::move(found).value(), sink);
}

Result<Config> read_run_config(std::string_view cwd, NoticeSink& sink, const FileSystem& fs) {
  auto found = search(cwd, sink, fs);
  if (!found.ok()) return loading_config_context(found.error());
  if (!found->has_value()) return Config{};
  TomlTable& table = (*found)->table;
  table.remove("overrides");  // never applied to the run configuration
  auto config = Config::deserialize(table, report_unknown_key(sink));
  if (!config.ok()) return loading_config_context(ConfigError(std::move(config).error()));
  return std::move(config).value();
}

Expected<Config, RunConfigFailure> load_run_config(NoticeSink& sink, const FileSystem& fs) {
  Result<std::string> cwd = fs.current_dir();
  if (!cwd.ok()) {
    print_error_chain(cwd.error());
    return Unexpected{RunConfigFailure{}};
  }
  Result<Config> config = read_run_config(*cwd, sink, fs);
  if (!config.ok()) {
    print_error_chain(config.error());
    return Unexpected{RunConfigFailure{}};
  }
  return std::move(config).value();
}

}  // namespace velin::config
