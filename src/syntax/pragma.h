// Pragma comments: comments that speak to a tool rather than to the reader.
#pragma once

#include <string_view>

namespace velin::syntax {

/// True when `comment` (from its "#" to the end of its line, line break excluded) is a tool
/// pragma: the text after the "#" and any whitespace starts with "noqa" in any letter case, or
/// with "nosec", or is a known tool prefix immediately followed by the text's first ":"
/// (`# type: ignore`, `# pylint: disable=...`, `# isort: skip`, `# pyright: ...`). The prefixes
/// are matched byte for byte: `# Type: x` and `# type : x` are no pragma.
bool is_pragma_comment(std::string_view comment);

/// The tool prefixes that make a pragma when a ":" follows them directly.
inline constexpr std::string_view kPragmaToolPrefixes[] = {
    "type", "ty", "isort", "pylint", "flake8", "pyright", "pyrefly", "mypy", "ruff",
};

}  // namespace velin::syntax
