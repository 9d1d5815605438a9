// One entry of a `check` or `format` run: a file is read, its configuration resolved, its bytes
// checked to be UTF-8, its source processed and, when the run writes back, its rewrite written
// over it; an entry of the walk that is no file leaves its message. Every failure becomes a
// `Failed` outcome after its message went to the sink.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "driver/file_io.h"
#include "driver/message_sink.h"
#include "driver/run_context.h"
#include "driver/run_mode.h"
#include "outcome/outcome.h"
#include "source/source_kind.h"
#include "walk/walk.h"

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

/// What the walk (and the pool, for early starts) found out about `file`.
KnownFacts known_facts(const walk::WalkFile& file);

/// The outcome of a walk entry that is no file, after its message went to `messages`: a walk
/// error ("error: cannot walk: ...") fails the run (status 2); a special file or a symbolic link
/// passed over ("note: passed over the ...") leaves none.
std::optional<outcome::FileOutcome> non_file_outcome(const walk::WalkEntry& entry, MessageSink& messages);

/// The bytes a rewritten outcome puts in place of its file: the new text, or a notebook's new
/// document; none for any other outcome.
const std::string* rewritten_bytes(const outcome::FileOutcome& item);

/// `process_file` of a walked file, then, when `mode` writes back and the text was rewritten,
/// the rewrite written over the file (`write_back`: through a temporary file and a rename, and
/// only if nothing wrote to the file since it was read). A write that fails goes to `messages`
/// as an "error: " line and leaves a `Failed` outcome (status 2).
[[nodiscard]] outcome::FileOutcome process_walked_file(const walk::WalkFile& file, RunContext& context,
                                                       RunMode mode, MessageSink& messages);

}  // namespace velin::driver
