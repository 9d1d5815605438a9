#include "driver/process_file.h"

#include <fmt/format.h>

#include "driver/file_io.h"
#include "driver/process_source.h"

namespace velin::driver {

outcome::FileOutcome process_file(const std::filesystem::path& path, source::SourceKind kind, RunContext& context,
                                  RunMode mode, MessageSink& messages) {
  auto bytes = read_source_file(path);
  if (!bytes.ok()) {
    report_error(messages, bytes.error());
    return outcome::Failed{outcome::ExitStatus::kConfigError};
  }
  SharedCompiled compiled = context.resolver->resolve_path_config(path, bytes.value());
  if (!compiled) return outcome::Failed{outcome::ExitStatus::kConfigError};
  if (std::optional<std::string> invalid = utf8_failure(bytes.value())) {
    report_error(messages, fmt::format("{} is not valid UTF-8: {}", path.native(), *invalid));
    return outcome::Failed{outcome::ExitStatus::kConfigError};
  }
  return process_source(std::move(bytes).value(), path.native(), kind, *compiled, mode, messages);
}

}  // namespace velin::driver
