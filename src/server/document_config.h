// The configuration of one open document: what the command line would use for the same file
// (the governing configuration file with the overrides that match the document, else the
// document's inline script-metadata block, else the defaults). A configuration that cannot be
// loaded never stops the server: one line goes to the log and the defaults are used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "server/server_state.h"

namespace velin::server {

/// True when `text` starts with a URI scheme (a letter, then letters, digits, "+", "-" or ".")
/// followed by ":".
bool is_uri(std::string_view text);

/// The file-system path of a "file" URI (scheme compared exactly, authority ignored, query and
/// fragment cut, every "%XX" decoded), or nothing for another scheme or a path whose decoded
/// bytes are not UTF-8. A path such as "/C:/work/x.py" is kept whole: on POSIX systems it is an
/// absolute path, and dropping its slash would make it relative.
std::optional<std::string> file_uri_to_path(std::string_view uri);

/// The name the rules read a document under: the path of a "file" URI, else "<source>". A rule
/// may answer by the file (a package `__init__` keeps the imports it may re-export), so the
/// editor's document must be the same file to them as it is to `velin format`.
std::string document_source_name(std::string_view uri);

/// The discovery outcome of `dir`, with a fresh notice sink writing to `log`; a governing file
/// that fails to load logs "velin server: config at {dir} failed to load, using defaults: {error}".
DiscoveredConfig discover_document_config(const std::string& dir, const ServerLog& log);

/// The configuration `discovered` gives the document at `path` with `text`: the governing
/// source with its overrides; nothing (the defaults) when that source failed to load; without a
/// governing file, the document's inline script block, or nothing when it has none or it fails
/// to load ("velin server: embedded config in {path} failed to load, using defaults: {error}").
std::optional<config::Config> load_embedded_config(const DiscoveredConfig& discovered,
                                                   const std::string& path, std::string_view text,
                                                   const ServerLog& log);

/// The document's configuration. URIs that are not files get the defaults without touching the
/// file system. Discovery outcomes are taken from and kept in `cache` while it is enabled.
/// Never fails.
config::Config resolve_document_config(DiscoveryCache& cache, std::string_view uri, std::string_view text,
                                       const ServerLog& log);

}  // namespace velin::server
