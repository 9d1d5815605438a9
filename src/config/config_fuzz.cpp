// Fuzz target for configuration text: TOML documents (alone or as a pyproject `[tool.velin]`
// table) read into a `ConfigSource` with its overrides, and each configuration written back.
// Properties: reading the written text gives the same `Config` (and the same text again), and
// `config_text_for` equals `apply_overrides(...).to_toml_string()` for the path given.
//
// Input layout: byte 0 (bit 0: a pyproject document), then the file path to resolve, up to the
// first line feed, then the document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/overrides.h"
#include "config/source.h"
#include "config/toml_value.h"

namespace {

using namespace velin::config;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

/// `config` written, read back and written again must give itself and the same text.
void check_round_trip(const Config& config) {
  const std::string text = config.to_toml_string();
  auto table = parse_toml(text);
  if (!table) fail("the written configuration is not TOML", text);
  auto read = Config::deserialize(*table, [&](std::string_view key) { fail("the written text has an unknown key", key); });
  if (!read) fail("the written configuration does not read", read.error().display());
  if (!(*read == config)) fail("reading the written text gives another configuration", text);
  if (read->to_toml_string() != text) fail("the written text is not stable", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool pyproject = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t line = rest.find('\n');
  const std::string_view path = line == std::string_view::npos ? std::string_view() : rest.substr(0, line);
  const std::string_view document = line == std::string_view::npos ? rest : rest.substr(line + 1);

  std::optional<TomlTable> table;
  if (pyproject) {
    auto tool = extract_tool_table(document);
    if (!tool || !*tool) return 0;
    table = std::move(**tool);
  } else {
    auto parsed = parse_toml(document);
    if (!parsed) {
      (void)parsed.error().display();
      return 0;
    }
    table = std::move(*parsed);
  }
  NoticeSink sink([](std::string_view) {});
  auto source = source_from_table("/project", std::move(*table), sink);
  if (!source) return 0;

  auto base = Config::deserialize(source->base, [](std::string_view) {});
  if (!base) fail("a loaded base does not read", base.error().display());
  check_round_trip(*base);
  if (source->text != base->to_toml_string()) fail("the source text is not its base written", source->text);

  const std::string file = "/project/" + std::string(path);
  const Config applied = apply_overrides(*source, file);
  check_round_trip(applied);
  if (config_text_for(*source, file) != applied.to_toml_string()) fail("config_text_for differs from apply_overrides", file);
  return 0;
}
