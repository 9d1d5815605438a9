// Inline script metadata: a configuration inside the Python file itself.
//
//   # /// script
//   # [tool.velin]
//   # code-line-length = 100
//   # ///
//
// The opening line is exactly "# /// script" at a line start; content lines are "#" (an empty
// line) or "# " followed by the content; the last content line "///" closes the block. The
// content before it, joined with "\n", is a TOML document whose `[tool.velin]` table
// configures the script. Consulted only when no configuration file governs the directory.
#pragma once

#include <optional>
#include <string_view>

#include "config/notices.h"
#include "config/overrides.h"
#include "config/source.h"

namespace velin::config {

/// The content of one block line: empty for "#", the rest for "# ...", none for anything else.
std::optional<std::string_view> script_block_line(std::string_view line);

/// The TOML document of the file's first script block, or none (no opening line, no content,
/// no closing line, or text that is not UTF-8).
std::optional<std::string> script_block_document(std::string_view text);

/// The configuration source of a script's block: absent without a block or without
/// `[tool.velin]`; errors count lines within the block's document.
Expected<std::optional<ConfigSource>, ConfigError> embedded_config_source(
    std::string_view script_path, std::string_view text, NoticeSink& sink);

/// Reads a block's `overrides` array exactly as `read_overrides` does.
inline Expected<std::vector<ConfigOverride>, ConfigError> read_script_overrides(
    const TomlArray& elements, NoticeSink& sink) {
  return read_overrides(elements, sink);
}

}  // namespace velin::config
