// The set-up of a `check` or `format` run: the configuration resolver that gives every file the
// compiled configuration governing it, and the run context every worker reads.
//
// The resolver discovers each directory's configuration once per run, lays matching per-path
// overrides over it, reads a file's script-metadata block only where no configuration file
// governs, and compiles each distinct configuration (keyed by its `to_toml_string` text) once.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "cache/cache_settings.h"
#include "config/config.h"
#include "config/notices.h"
#include "config/source.h"
#include "driver/compiled_config.h"
#include "driver/message_sink.h"
#include "outcome/exit_status.h"
#include "pipeline/pipeline.h"
#include "support/env_lookup.h"
#include "support/expected.h"
#include "support/file_system.h"

namespace velin::driver {

using SharedCompiled = std::shared_ptr<const CompiledConfig>;

/// The rules a run selects, as rule id texts in command-line order.
struct RuleSelection {
  std::vector<std::string> select;
  std::vector<std::string> ignore;
};

class ConfigResolver {
 public:
  /// Messages (configuration errors and notices) go to `messages`, which must outlive the
  /// resolver. Compiles the defaults at once.
  ConfigResolver(RuleSelection selection, bool against_rewrite, pipeline::RuleFactory factory,
                 MessageSink& messages);
  ConfigResolver(const ConfigResolver&) = delete;
  ConfigResolver& operator=(const ConfigResolver&) = delete;

  /// The configuration governing the file at `path` (relative to the current directory or
  /// absolute) whose text is `text`, or nothing when its message was printed: "error: cannot
  /// resolve `{}`: {}", "error: loading config for `{}`: {}" (once per directory; later files of
  /// it fail silently) or "error: loading embedded config for `{}`: {}". Thread-safe.
  /// `directory_without_candidates`: the caller has just listed the file's directory and seen
  /// none of the configuration candidates there, which are then not looked for.
  SharedCompiled resolve_path_config(const std::filesystem::path& path, std::string_view text,
                                     bool directory_without_candidates = false);
  /// The configuration of `absolute_path` under `source`: its base with the matching overrides.
  SharedCompiled resolve_directory_config(const config::ConfigSource& source, std::string_view absolute_path);
  /// `config` compiled, shared with every earlier configuration of the same text.
  SharedCompiled resolve_compiled_config(const config::Config& config);

  const SharedCompiled& default_config() const { return default_config_; }
  config::NoticeSink& notices() { return notices_; }
  MessageSink& messages() { return messages_; }

 private:
  struct NoConfig {};
  struct FailedConfig {};
  using DirectoryConfig = std::variant<NoConfig, FailedConfig, std::shared_ptr<const config::ConfigSource>>;

  RuleSelection selection_;
  bool against_rewrite_;
  pipeline::RuleFactory factory_;
  MessageSink& messages_;
  config::NoticeSink notices_;
  SharedCompiled default_config_;
  // The current directory, read once: relative paths resolve against it without a system call
  // per file (a run never changes directory). Empty when it could not be read; each file then
  // asks again, and reports the failure.
  std::filesystem::path current_dir_;

  std::mutex compiled_lock_;
  std::unordered_map<std::string, SharedCompiled> compiled_;
  // One directory's configuration, discovered once by the first worker that needs it; the
  // others wait for that directory alone, never for the discovery of another. A directory
  // without a candidate of its own takes its parent's slot's answer, so each ancestor's
  // candidates are read once per run, not once per directory below it.
  struct DirectorySlot {
    std::once_flag discovered;
    DirectoryConfig config;
    std::string failure;  // the error's text, for a `FailedConfig`
    // For a source without overrides, its compiled configuration: every file of the
    // directory gets it without a look-up by text.
    SharedCompiled compiled;
    // A failure is reported once per directory holding files, naming that directory.
    std::once_flag reported;
  };
  // The slot of `directory` (absolute, lexically normal), its configuration discovered (its own
  // candidates looked for unless `without_candidates`).
  DirectorySlot& discovered_slot(const std::string& directory, bool without_candidates = false);
  // The configuration whose TOML text is `text`: the one compiled already, else `make()` (which
  // gives a configuration of that text) compiled now.
  template <typename MakeConfig>
  SharedCompiled compiled_for(const std::string& text, const MakeConfig& make);
  // Keyed by absolute, lexically normal directory path (one spelling per directory, so the
  // text is the key).
  std::mutex directories_lock_;
  std::unordered_map<std::string, std::shared_ptr<DirectorySlot>> directories_;
};

/// The state of one run, lent to every worker (the resolver locks its own maps; the cache
/// settings load their own-output keys once and only ever set `entry_written`).
struct RunContext {
  std::unique_ptr<ConfigResolver> resolver;
  /// The configuration of the current directory, compiled for the run's selection.
  SharedCompiled run_config;
  bool verbose = false;
  /// The result cache of the run; null when it is off.
  std::unique_ptr<cache::CacheSettings> cache;
  /// Where the cache's entries are read and written.
  FileSystem* file_system = nullptr;
  bool cache_on() const { return cache != nullptr; }
};

/// Sets up a run: the resolver and the run configuration, loaded from the current directory
/// (its notices through the resolver). A configuration that does not load has printed its error
/// chain; the run then ends with `kConfigError`. The cache is on unless `no_cache` or the run
/// configuration's `[tool.velin.cache] enabled = false` turn it off (silently); a cache root
/// that cannot be had or made prints "warning: cache disabled: {}" and the run goes on without.
Expected<std::unique_ptr<RunContext>, outcome::ExitStatus> prepare_run(
    RuleSelection selection, bool no_cache, bool against_rewrite, bool verbose, pipeline::RuleFactory factory,
    MessageSink& messages, FileSystem& file_system, const EnvLookup& env);

}  // namespace velin::driver
