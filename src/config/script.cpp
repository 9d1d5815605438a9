#include "config/script.h"

#include <filesystem>
#include <vector>

#include "support/utf8.h"

namespace velin::config {
namespace {

constexpr std::string_view kOpening = "# /// script";

// The offset just past the opening line's text, or npos.
size_t find_opening(std::string_view text) {
  size_t from = 0;
  while (true) {
    size_t at = text.find(kOpening, from);
    if (at == std::string_view::npos) return at;
    size_t end = at + kOpening.size();
    bool line_start = at == 0 || text[at - 1] == '\n';
    std::string_view rest = text.substr(end);
    bool line_end = rest.empty() || rest.starts_with("\n") || rest.starts_with("\r\n");
    if (line_start && line_end) return end;
    from = at + 1;
  }
}

// Splits off the next line at "\r\n", "\r" or "\n"; none at the end of the text.
std::optional<std::string_view> next_line(std::string_view text, size_t& at) {
  if (at >= text.size()) return std::nullopt;
  size_t end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(at, end - at);
  at = end;
  if (at < text.size()) at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
  return line;
}

}  // namespace

std::optional<std::string_view> script_block_line(std::string_view line) {
  if (line == "#") return line.substr(1);
  if (line.starts_with("# ")) return line.substr(2);
  return std::nullopt;
}

std::optional<std::string> script_block_document(std::string_view text) {
  size_t opening_end = find_opening(text);
  if (opening_end == std::string_view::npos) return std::nullopt;
  if (!is_valid_utf8(text)) return std::nullopt;
  size_t at = opening_end;
  if (at < text.size()) at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;  // the opening's break
  std::vector<std::string_view> lines;
  while (std::optional<std::string_view> line = next_line(text, at)) {
    std::optional<std::string_view> content = script_block_line(*line);
    if (!content) break;
    lines.push_back(*content);
  }
  size_t closing = lines.size();
  while (closing > 0 && lines[closing - 1] != "///") --closing;
  if (closing == 0) return std::nullopt;
  if (closing == 1) return std::string(1, '\n');
  std::string document;
  for (size_t i = 0; i + 1 < closing; ++i) {
    document.append(lines[i]);
    document.push_back('\n');
  }
  return document;
}

Expected<std::optional<ConfigSource>, ConfigError> embedded_config_source(
    std::string_view script_path, std::string_view text, NoticeSink& sink) {
  std::optional<std::string> document = script_block_document(text);
  if (!document) return std::optional<ConfigSource>();
  auto table = extract_tool_table(*document);
  if (!table.ok()) return Unexpected{std::move(table).error()};
  if (!table->has_value()) return std::optional<ConfigSource>();
  std::filesystem::path path(script_path);
  std::string dir = path.has_parent_path() ? path.parent_path().string() : std::string(script_path);
  auto source = source_from_table(std::move(dir), std::move(**table), sink);
  if (!source.ok()) return Unexpected{std::move(source).error()};
  return std::optional<ConfigSource>(std::move(source).value());
}

}  // namespace velin::config
