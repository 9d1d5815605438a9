#include "config/notices.h"

#include <fmt/format.h>

#include "rule_registry/registry.h"
#include "support/check.h"
#include "support/error_output.h"

namespace velin::config {
namespace {

constexpr std::string_view kFileNames[] = {"velin.toml", ".config/velin.toml", "pyproject.toml"};

}  // namespace

std::string_view relative_name(ConfigFileKind kind) {
  switch (kind) {
    case ConfigFileKind::kToolToml: return kFileNames[0];
    case ConfigFileKind::kDotConfigToml: return kFileNames[1];
    case ConfigFileKind::kPyprojectToml: return kFileNames[2];
  }
  VELIN_UNREACHABLE("invariant: a config file kind has a name");
}

std::string_view display_name(ConfigFileKind kind) {
  return kind == ConfigFileKind::kPyprojectToml ? "the [tool.velin] table" : relative_name(kind);
}

std::span<const std::string_view> config_file_names() { return kFileNames; }

Notice Notice::precedence(ConfigFileKind shadowed, ConfigFileKind winner, std::string_view dir) {
  return {fmt::format("note: {} takes precedence over {} in {}", display_name(winner),
                      display_name(shadowed), dir)};
}

Notice Notice::unknown_key(std::string_view key) {
  return {fmt::format("warning: unknown key `{}` in [tool.velin]", key)};
}

NoticeSink::NoticeSink() : writer_([](std::string_view line) { write_stderr(line); }) {}

void NoticeSink::emit(const Notice& notice) {
  bool fresh = false;
  try {
    std::lock_guard guard(shown_lock_);
    fresh = shown_.insert(notice.text).second;
  } catch (const std::system_error&) {
    fatal("notice dedup lock");
  }
  if (fresh) writer_(notice.text + "\n");
}

UnknownKeyFn report_unknown_key(NoticeSink& sink) {
  return [&sink](std::string_view key) { sink.emit(Notice::unknown_key(key)); };
}

std::string ConfigError::display() const {
  switch (kind()) {
    case Kind::kIo: return io().text;
    case Kind::kGlob: return glob().display();
    case Kind::kToml: return toml().display();
  }
  return {};
}

std::optional<std::string> ConfigError::cause() const {
  if (kind() == Kind::kIo) return io().cause;
  return std::nullopt;
}

std::string ConfigError::debug() const {
  switch (kind()) {
    case Kind::kIo:
      return fmt::format("Io(Error {{ message: {}, cause: {} }})", rules::debug_quote(io().text),
                         rules::debug_quote(io().cause));
    case Kind::kGlob:
      return fmt::format("Glob(Error {{ glob: {}, reason: {} }})",
                         glob().has_pattern ? "Some(" + rules::debug_quote(glob().pattern) + ")"
                                            : std::string("None"),
                         rules::debug_quote(glob().reason));
    case Kind::kToml: return "Toml(" + toml().debug() + ")";
  }
  return {};
}

Error ConfigError::to_error() const {
  if (kind() == Kind::kIo) {
    if (io().code) return Error::io(io().code, io().text);
    return Error::message(io().cause).context(io().text);
  }
  std::string text = display();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return Error::message(std::move(text));
}

Error loading_config_context(const ConfigError& error) {
  return error.to_error().context("loading [tool.velin] config");
}

}  // namespace velin::config
