// One file of a `check` or `format` run: read it, resolve its configuration, check its bytes
// are UTF-8 and process the source. Every failure becomes a `Failed` outcome after its message
// went to the sink.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "driver/file_io.h"
#include "driver/message_sink.h"
#include "driver/run_context.h"
#include "driver/run_mode.h"
#include "outcome/outcome.h"
#include "source/source_kind.h"

namespace velin::driver {

/// What the caller found out about a file just before it is processed: each fact spares a
/// look-up of its own.
struct KnownFacts {
  /// The file's size (`read_source_file`).
  std::optional<uint64_t> size;
  /// The file's directory holds none of the configuration candidates: its listing shows none
  /// of their names (`ConfigResolver::resolve_path_config`).
  bool directory_without_candidates = false;
};

/// The outcome of the file at `path` (as the walk produced it; its text names the source) of
/// `kind`. Safe to call from any number of threads at once; writes only to `messages`. `read_as`,
/// when given, receives the stamp of the file as it was read, for `write_back` to check.
[[nodiscard]] outcome::FileOutcome process_file(const std::filesystem::path& path, source::SourceKind kind,
                                                RunContext& context, RunMode mode, MessageSink& messages,
                                                const KnownFacts& known = {}, FileStamp* read_as = nullptr);

}  // namespace velin::driver
