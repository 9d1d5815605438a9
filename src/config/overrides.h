// Per-path overrides, the deep merge of tables and the removal of default entries.
//
// Override globs use the path dialect of glob.h: case-sensitive, `*` crossing `/`, a backslash
// as separator, matched against the file's path relative to the source's directory.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/notices.h"
#include "config/source.h"

namespace velin::config {

/// Reads the elements of an `overrides` array, in order. Per element: `paths` (required, a list
/// of strings), then the body read as a whole `Config` with its unknown keys warned through
/// `sink`, then the globs compiled. The first failing element ends the read.
Expected<std::vector<ConfigOverride>, ConfigError> read_overrides(const TomlArray& elements,
                                                                  NoticeSink& sink);

/// Compiles override patterns into one set; the first bad pattern fails with its glob error.
Expected<GlobSet, GlobError> compile_override_paths(std::span<const std::string> patterns);

/// Builds a source from a winning `table` found for `dir`: takes out and reads `overrides`,
/// reads the rest as a `Config` (warnings through `sink`) and renders its text.
Expected<ConfigSource, ConfigError> source_from_table(std::string dir, TomlTable table,
                                                      NoticeSink& sink);

/// The source's base with the bodies of every override matching `file_path` merged over it
/// in array order; none when no override matches.
std::optional<TomlTable> merged_table_for(const ConfigSource& source, std::string_view file_path);

/// The configuration text of `file_path` under `source`: the source's `text` when no override
/// applies, else the merged table read again (without warnings) and rendered. Equal to
/// `apply_overrides(source, file_path).to_toml_string()`, computed without building the
/// `Config` when no override applies.
std::string config_text_for(const ConfigSource& source, std::string_view file_path);

/// The `Config` of `file_path` under `source`: base plus matching override bodies, read
/// without warnings (every part was validated at load).
Config apply_overrides(const ConfigSource& source, std::string_view file_path);

/// Deep merge: tables merge key by key; any other value (arrays included) replaces whole.
void merge_tables(TomlTable& base, const TomlTable& overlay);

/// Removes every entry equal to the same key's entry of `defaults`; sub-tables are cleaned
/// recursively and removed once empty.
void drop_default_entries(TomlTable& table, const TomlTable& defaults);

}  // namespace velin::config
