/*
 * Works out which configuration applies to an open document, given its URI and text. The URI
 * becomes a file path, and the path's directory is searched for a config file, with the outcome
 * cached by directory when caching is on. A config file that is found governs, one that fails to
 * load means defaults, and only when there is none is the document's own script block read.
 * Overrides are applied per path, after the cached step. Failures go to the log rather than to the
 * caller.
 */
#include "server/document_config.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "config/notices.h"
#include "config/overrides.h"
#include "config/script.h"
#include "support/utf8.h"

namespace velin::server {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Returns 0 to 15 for a hex digit of either case, or -1 for anything else, which the caller uses
// to spot a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A notice sink of its own for one discovery or script read: its notices repeat every time.
config::NoticeSink sink_for(const ServerLog& log) {
  // The lambda keeps a reference to `log`, so the sink must not outlive it.
  return config::NoticeSink([&log](std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    log(line);
  });
}

}  // namespace

bool is_uri(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text.front())) return false;
  for (char c : text.substr(1)) {
    if (c == ':') return true;
    if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::optional<std::string> file_uri_to_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  // Cut before decoding, so an escaped `%23` or `%3F` stays part of the path.
  if (size_t end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
  if (rest.starts_with("//")) {
    // The authority (a host name) runs to the path's first "/".
    const size_t path_start = rest.find('/', 2);
    rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  }
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    // A `%` without two hex digits after it is kept as a literal character.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int high = hex_value(rest[i + 1]);
      const int low = hex_value(rest[i + 2]);
      if (high >= 0 && low >= 0) {
        path += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    path += rest[i];
  }
  // Checked only after the loop, because escapes decode to single bytes and one character may take
  // several of them.
  if (!is_valid_utf8(path)) return std::nullopt;
  return path;
}

std::string document_source_name(std::string_view uri) {
  return file_uri_to_path(uri).value_or("<source>");
}

// Keeps three outcomes apart: a loaded source, a failed load and no file at all. The caller treats
// the last two differently.
DiscoveredConfig discover_document_config(const std::string& dir, const ServerLog& log) {
  config::NoticeSink sink = sink_for(log);
  auto found = config::discover_config_source(dir, sink);
  if (!found.ok()) {
    log(fmt::format("velin server: config at {} failed to load, using defaults: {}", dir,
                    found.error().to_error().to_string()));
    return ConfigFailed{};
  }
  if (!found.value()) return NoConfigFound{};
  return std::make_shared<const config::ConfigSource>(std::move(*found.value()));
}

std::optional<config::Config> load_embedded_config(const DiscoveredConfig& discovered,
                                                   const std::string& path, std::string_view text,
                                                   const ServerLog& log) {
  if (const auto* source = std::get_if<std::shared_ptr<const config::ConfigSource>>(&discovered)) {
    return config::apply_overrides(**source, path);
  }
  // A governing file that failed to load still governs: the script block is not consulted.
  if (std::holds_alternative<ConfigFailed>(discovered)) return std::nullopt;
  config::NoticeSink sink = sink_for(log);
  auto embedded = config::embedded_config_source(path, text, sink);
  if (!embedded.ok()) {
    log(fmt::format("velin server: embedded config in {} failed to load, using defaults: {}", path,
                    embedded.error().to_error().to_string()));
    // A broken script block ends like a missing one, with no config, but leaves a log line.
    return std::nullopt;
  }
  if (!embedded.value()) return std::nullopt;
  return config::apply_overrides(*embedded.value(), path);
}

config::Config resolve_document_config(DiscoveryCache& cache, std::string_view uri, std::string_view text,
                                       const ServerLog& log) {
  std::optional<std::string> path = file_uri_to_path(uri);
  // A document that is not a file has no directory to search, so it gets the defaults and its text
  // is not read.
  if (!path) return config::Config{};
  std::string dir = std::filesystem::path(*path).parent_path().string();
  if (dir.empty()) dir = *path;
  DiscoveredConfig discovered;
  if (cache.enabled) {
    // Failures and empty searches are cached too, so while an entry stands, its directory is not
    // searched again and its failure is not logged again.
    auto entry = cache.entries.find(dir);
    if (entry == cache.entries.end())
      entry = cache.entries.emplace(dir, discover_document_config(dir, log)).first;
    // Copying the entry shares the loaded source through its pointer instead of duplicating it.
    discovered = entry->second;
  } else {
    discovered = discover_document_config(dir, log);
  }
  std::optional<config::Config> loaded = load_embedded_config(discovered, *path, text, log);
  return loaded ? std::move(*loaded) : config::Config{};
}

}  // namespace velin::server
