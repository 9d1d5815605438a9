/*
 * Prepares a run and finds the compiled configuration that applies to each file. A path is made
 * absolute, its directory is looked up in a table of slots that are filled once and inherit from
 * the parent directory, and a file without a directory configuration may bring its own in its text
 * or else gets the defaults. The routes that compile meet in `compiled_for`, which shares one
 * result per configuration text. Each of the two maps has its own lock, held for the map access
 * but not while files are read or configurations compiled.
 */
#include "driver/run_context.h"

#include <fmt/format.h>

#include <system_error>

#include "config/overrides.h"
#include "config/script.h"

namespace velin::driver {
namespace {

// A configuration error as one message: its display without the final line feed.
std::string error_text(const config::ConfigError& error) {
  std::string text = error.display();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The line feeds are cut before the cause is added, so "bad key\n" with the cause "not a table"
  // reads "bad key: not a table".
  if (std::optional<std::string> cause = error.cause()) {
    text += ": ";
    text += *cause;
  }
  return text;
}

}  // namespace

// The notice callback holds `this`, so the resolver must stay at its address for as long as
// `notices_` can be called.
ConfigResolver::ConfigResolver(RuleSelection selection, bool against_rewrite, pipeline::RuleFactory factory,
                               MessageSink& messages)
    : selection_(std::move(selection)),
      against_rewrite_(against_rewrite),
      factory_(factory),
      messages_(messages),
      notices_([this](std::string_view line) {
        if (line.ends_with('\n')) line.remove_suffix(1);
        messages_.write_line(line);
      }) {
  default_config_ = resolve_compiled_config(config::Config::defaults());
  std::error_code error;
  // This overload reports failure through `error` instead of throwing. An empty `current_dir_`
  // then sends relative paths through `std::filesystem::absolute`.
  current_dir_ = std::filesystem::current_path(error);
  if (error) current_dir_.clear();
}

// `text` is the lookup key and `make` runs only on a miss. Compiling happens outside the lock, so
// two threads may both compile the same text; `try_emplace` keeps the first result and hands it to
// both. The entry is stored under the compiled configuration's own `toml_text`.
template <typename MakeConfig>
SharedCompiled ConfigResolver::compiled_for(const std::string& text, const MakeConfig& make) {
  {
    std::lock_guard guard(compiled_lock_);
    if (auto at = compiled_.find(text); at != compiled_.end()) return at->second;
  }
  auto compiled = std::make_shared<const CompiledConfig>(
      compile_config(make(), selection_.select, selection_.ignore, against_rewrite_, factory_));
  std::lock_guard guard(compiled_lock_);
  auto [at, inserted] = compiled_.try_emplace(compiled->toml_text, compiled);
  return at->second;
}

SharedCompiled ConfigResolver::resolve_compiled_config(const config::Config& config) {
  // A text compiled already is not compiled again (the run configuration is most often the
  // defaults, which the resolver compiled first).
  return compiled_for(config.to_toml_string(), [&]() -> const config::Config& { return config; });
}

// Files whose overrides lead to the same text share one compiled configuration, even when they lie
// in different directories.
SharedCompiled ConfigResolver::resolve_directory_config(const config::ConfigSource& source,
                                                        std::string_view absolute_path) {
  // The text of the configuration with its overrides, found without building it.
  return compiled_for(config::config_text_for(source, absolute_path),
                      [&] { return config::apply_overrides(source, absolute_path); });
}

// A null result means the file has no usable configuration. A directory configuration goes first,
// and the embedded one is looked for only when neither the directory nor its ancestors have any.
SharedCompiled ConfigResolver::resolve_path_config(const std::filesystem::path& path, std::string_view text,
                                                   bool directory_without_candidates) {
  std::error_code error;
  // The absolute, lexically normal path and its directory. A walked path relative to the
  // current directory is joined as text; anything else goes through `std::filesystem`.
  std::string absolute;
  std::string directory;
  std::optional<std::string> joined;
  if (path.empty()) {
    // Joined to the current directory, an empty path would name that directory itself, so it is
    // turned into an error here.
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  } else if (path.is_relative() && !current_dir_.empty() &&
             (joined = join_lexically_normal(current_dir_.native(), path.native()))) {
    absolute = std::move(*joined);
    size_t slash = absolute.rfind('/');
    // For "/pkg/a.py" the slash is at 4 and the directory is "/pkg"; for "/a.py" it is at 0, and
    // one character is kept so that the directory is "/" and not empty.
    directory = absolute.substr(0, slash == 0 ? 1 : slash);
  } else {
    std::filesystem::path normal = path.is_relative() && !current_dir_.empty()
                                       ? (current_dir_ / path).lexically_normal()
                                       : std::filesystem::absolute(path, error).lexically_normal();
    // The directory has to be taken before the next line moves the path's text away.
    directory = (normal.has_parent_path() ? normal.parent_path() : normal).native();
    absolute = std::move(normal).native();
  }
  if (error) {
    report_error(messages_, fmt::format("cannot resolve `{}`: {}", path.native(), error.message()));
    return nullptr;
  }

  DirectorySlot& slot = discovered_slot(directory, directory_without_candidates);
  const DirectoryConfig& state = slot.config;
  if (std::holds_alternative<FailedConfig>(state)) {
    // Further files of this directory fail without repeating the message. A subdirectory that
    // inherits the failure has its own flag, so it reports once more under its own name.
    std::call_once(slot.reported, [&] {
      report_error(messages_, fmt::format("loading config for `{}`: {}", directory, slot.failure));
    });
    return nullptr;
  }
  // Set when the configuration has no overrides, so one result fits every file below it; otherwise
  // the overrides are applied for each path.
  if (slot.compiled) return slot.compiled;
  if (auto* source = std::get_if<std::shared_ptr<const config::ConfigSource>>(&state)) {
    return resolve_directory_config(**source, absolute);
  }
  auto embedded = config::embedded_config_source(absolute, text, notices_);
  if (!embedded.ok()) {
    report_error(messages_,
                 fmt::format("loading embedded config for `{}`: {}", absolute, error_text(embedded.error())));
    return nullptr;
  }
  if (!embedded.value().has_value()) return default_config_;
  return resolve_directory_config(*embedded.value(), absolute);
}

ConfigResolver::DirectorySlot& ConfigResolver::discovered_slot(const std::string& directory,
                                                               bool without_candidates) {
  std::shared_ptr<DirectorySlot> slot;
  {
    std::lock_guard guard(directories_lock_);
    std::shared_ptr<DirectorySlot>& at = directories_[directory];
    if (!at) at = std::make_shared<DirectorySlot>();
    // The map keeps its own pointer to the slot, so the reference returned at the end does not
    // depend on this local copy.
    slot = at;
  }
  // Discovery reads files: it runs outside the map's lock. A directory waits only for its own
  // ancestors, so the nested waits never form a cycle.
  std::call_once(slot->discovered, [&] {
    // The flag counts only for the call that fills the slot, and it is not passed on to the
    // parent.
    auto found = without_candidates
                     ? Expected<std::optional<config::ConfigSource>, config::ConfigError>(std::nullopt)
                     : config::directory_config_source(directory, notices_);
    if (!found.ok()) {
      slot->failure = error_text(found.error());
      slot->config = FailedConfig{};
    } else if (found.value().has_value()) {
      auto source = std::make_shared<const config::ConfigSource>(std::move(*std::move(found).value()));
      // Must come before `source` is moved into the slot. Without overrides the path makes no
      // difference, so the directory can stand in for a file.
      if (source->overrides.empty()) slot->compiled = resolve_directory_config(*source, directory);
      slot->config = std::move(source);
    } else if (std::optional<std::string> parent = parent_dir(directory)) {
      // For "/a/b" this fills "/a" and, if that has no configuration either, "/". A configuration
      // or a failure ends the climb and is copied down; if neither turns up, the slot keeps its
      // initial state.
      const DirectorySlot& above = discovered_slot(*parent);
      slot->config = above.config;
      slot->failure = above.failure;
      slot->compiled = above.compiled;
    }
  });
  return *slot;
}

Expected<std::unique_ptr<RunContext>, outcome::ExitStatus> prepare_run(
    RuleSelection selection, bool no_cache, bool against_rewrite, bool verbose, pipeline::RuleFactory factory,
    MessageSink& messages, FileSystem& file_system, const EnvLookup& env) {
  // The resolver is made first because loading the run configuration already writes notices
  // through it. The context keeps a pointer to `file_system`, which therefore has to outlive it.
  auto context = std::make_unique<RunContext>();
  context->resolver =
      std::make_unique<ConfigResolver>(std::move(selection), against_rewrite, factory, messages);
  context->verbose = verbose;
  auto loaded = config::load_run_config(context->resolver->notices());
  if (!loaded.ok()) return Unexpected{outcome::ExitStatus::kConfigError};
  context->file_system = &file_system;
  context->cache =
      cache::open_run_cache(loaded.value().cache, no_cache, file_system, env, [&](std::string_view line) {
        if (line.ends_with('\n')) line.remove_suffix(1);
        messages.write_line(line);
      });
  context->run_config = context->resolver->resolve_compiled_config(loaded.value());
  return context;
}

}  // namespace velin::driver
