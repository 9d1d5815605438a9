#include "driver/process_file.h"

#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "cache/result_cache.h"
#include "driver/file_io.h"
#include "driver/process_source.h"
#include "notebook/notebook.h"
#include "support/utf8.h"
#include "syntax/parser.h"

namespace velin::driver {
namespace {

// From this size on, the read buffer itself becomes the file's text (see `process_file`).
constexpr size_t kHandOverBytes = size_t{1} << 20;

// Whether a restored rewrite may be written over the file: its text parses (a notebook's
// document reads as a notebook whose source parses). The entry's seal already tells a damaged
// file from a whole one; this is the last look before the bytes go to the user's file, and it
// costs a parse, not a run of the rules.
bool rewrite_parses(const outcome::Rewritten& rewritten, std::string_view name) {
  if (const auto* text = std::get_if<outcome::RewrittenSource>(&rewritten.text)) {
    return syntax::parse_module(text->text).has_value();
  }
  const auto& cells = std::get<outcome::RewrittenNotebook>(rewritten.text);
  auto read = notebook::read_notebook(cells.document);
  return read.ok() && parse_notebook_source(read.value(), name).ok();
}

// Whether a restored rewrite holds together: a notebook's cells before and after, and its cell
// index, are equally long.
bool rewrite_whole(const outcome::Rewritten& rewritten, const std::optional<cache::NotebookPart>& notebook) {
  const auto* cells = std::get_if<outcome::RewrittenNotebook>(&rewritten.text);
  if (cells == nullptr) return true;
  if (cells->new_cells.size() != cells->old_cells.size()) return false;
  return !notebook || !notebook->index || notebook->index->size() == cells->new_cells.size();
}

// The outcome an entry restores for `bytes`, or nothing when the entry is set aside: in `Check`
// every entry serves (as `Checked`, without its replay, which only a `format` run reports); in
// the other modes a `Checked` entry holds no rewrite and is computed again. The source text is
// the stored notebook source, else the bytes, which must be UTF-8. The key covers the bytes, and
// an entry is stored only for bytes that passed that check, so bytes that are never read as text
// are not checked again; bytes that become the text are, so that no report ever reads text that
// is not UTF-8 whatever an entry file holds.
std::optional<outcome::Processed> restore(cache::CacheEntry entry, std::string_view bytes,
                                          std::string_view name, RunMode mode) {
  if (mode.kind == RunMode::Kind::kCheck) {
    entry.rewrite = outcome::Checked{};
    entry.replay.reset();
  } else if (std::holds_alternative<outcome::Checked>(entry.rewrite)) {
    return std::nullopt;
  } else if (const auto* rewritten = std::get_if<outcome::Rewritten>(&entry.rewrite)) {
    if (!rewrite_whole(*rewritten, entry.notebook)) return std::nullopt;
    if (mode.writes_back() && !rewrite_parses(*rewritten, name)) return std::nullopt;
  }
  auto file = std::make_shared<source::SourceFile>();
  file->name = std::string(name);
  // The text and its line index serve the findings' positions and snippets, the unstable-output
  // report and the diff of a rewrite. `format` writing text shows neither findings nor diffs
  // (only the totals and the unstable-output report read its outcomes), and an outcome with none
  // of these is read for its name alone: most restored files skip the copy and the index.
  bool shows_findings = mode.kind != RunMode::Kind::kWriteText;
  bool text_read = entry.replay.has_value() ||
                   (shows_findings && (!entry.diagnostics.empty() ||
                                       std::holds_alternative<outcome::Rewritten>(entry.rewrite)));
  std::optional<outcome::NotebookIndex> index;
  if (entry.notebook) {
    file->text = std::move(entry.notebook->source);
    index = std::move(entry.notebook->index);
  } else {
    if (text_read) {
      if (!is_valid_utf8(bytes)) return std::nullopt;
      file->text = std::string(bytes);
    }
  }
  if (text_read) file->line_index = source::LineIndex::build(file->text);
  return outcome::Processed{.diagnostics = std::move(entry.diagnostics),
                            .rewrite = std::move(entry.rewrite),
                            .source = std::move(file),
                            .notebook_index = std::move(index),
                            .replay = std::move(entry.replay),
                            .cache_status = outcome::CacheStatus::kHit};
}

// Keeps what a miss computed: the entry, unless the file is about to be rewritten on disk, which
// leaves an entry for its old text that no run would find. The rewrite's stability was checked
// by this run. Failures are silent.
void remember(const outcome::FileOutcome& result, cache::CacheSettings& cache, FileSystem& fs,
              const cache::CacheKey& key, source::SourceKind kind, RunMode mode) {
  const auto* processed = std::get_if<outcome::Processed>(&result);
  if (processed == nullptr) return;
  if (mode.writes_back() && std::holds_alternative<outcome::Rewritten>(processed->rewrite)) return;
  if (cache::store_outcome(fs, cache.location(), key, *processed, kind)) cache.mark_entry_written();
}

}  // namespace

outcome::FileOutcome process_file(const std::filesystem::path& path, source::SourceKind kind,
                                  RunContext& context, RunMode mode, MessageSink& messages,
                                  const KnownFacts& known, FileStamp* read_as) {
  // One read buffer per worker thread: it grows to the largest file the thread meets and is never
  // cleared or faulted in again. The bytes are copied out of it before the passes run, during
  // which the pool may start another file on this thread.
  thread_local std::string buffer;
  auto bytes = read_source_file(path, buffer, known.size, read_as);
  if (!bytes.ok()) {
    report_error(messages, bytes.error());
    return outcome::Failed{outcome::ExitStatus::kConfigError};
  }
  SharedCompiled compiled =
      context.resolver->resolve_path_config(path, bytes.value(), known.directory_without_candidates);
  if (!compiled) return outcome::Failed{outcome::ExitStatus::kConfigError};

  // `check --validate` re-runs every rule's output through the parser: it never takes a result
  // it did not compute, and its results are no more valid than a plain `check`'s.
  cache::CacheSettings* cache = mode.validate ? nullptr : context.cache.get();
  cache::CacheKey key{};
  if (cache != nullptr) {
    key = cache::cache_key(compiled->key_hasher, utf8_lossy(path.native()), kind, bytes.value());
    FileSystem& fs = *context.file_system;
    // `format` writing text reports no finding, only the totals that count them.
    cache::EntryDetail detail =
        mode.kind == RunMode::Kind::kWriteText ? cache::EntryDetail::kTotals : cache::EntryDetail::kWhole;
    if (std::optional<cache::CacheEntry> entry =
            cache::look_up_and_refresh(fs, cache->location(), key, detail)) {
      if (auto restored = restore(std::move(*entry), bytes.value(), path.native(), mode))
        return std::move(*restored);
    }
  }

  if (std::optional<std::string> invalid = utf8_failure(bytes.value())) {
    report_error(messages, fmt::format("{} is not valid UTF-8: {}", path.native(), *invalid));
    return outcome::Failed{outcome::ExitStatus::kConfigError};
  }
  // A large file's bytes are handed over with the buffer itself rather than copied: the copy
  // would hold the file twice while it is processed, and the buffer regrows for the next one.
  std::string text;
  if (bytes.value().size() >= kHandOverBytes) {
    buffer.resize(bytes.value().size());
    text = std::exchange(buffer, std::string());
  } else {
    text = std::string(bytes.value());
  }
  outcome::FileOutcome result =
      process_source(std::move(text), path.native(), kind, *compiled, mode, messages);
  if (cache != nullptr) remember(result, *cache, *context.file_system, key, kind, mode);
  return result;
}

KnownFacts known_facts(const walk::WalkFile& file) {
  return {.size = file.size, .directory_without_candidates = file.directory_holds_watched == false};
}

std::optional<outcome::FileOutcome> non_file_outcome(const walk::WalkEntry& entry, MessageSink& messages) {
  if (const auto* error = std::get_if<walk::WalkError>(&entry)) {
    report_error(messages, fmt::format("cannot walk: {}", error->error.to_string()));
    return outcome::Failed{outcome::ExitStatus::kConfigError};
  }
  if (const auto* special = std::get_if<walk::WalkSpecial>(&entry)) {
    messages.write_line(fmt::format("note: passed over the {} {}", special->what, special->path.native()));
    return std::nullopt;
  }
  const auto& link = std::get<walk::WalkSymlink>(entry);
  messages.write_line(fmt::format("note: passed over the symlink {}", link.path.native()));
  return std::nullopt;
}

const std::string* rewritten_bytes(const outcome::FileOutcome& item) {
  const auto* processed = std::get_if<outcome::Processed>(&item);
  if (processed == nullptr) return nullptr;
  const auto* rewritten = std::get_if<outcome::Rewritten>(&processed->rewrite);
  if (rewritten == nullptr) return nullptr;
  if (const auto* text = std::get_if<outcome::RewrittenSource>(&rewritten->text)) return &text->text;
  return &std::get<outcome::RewrittenNotebook>(rewritten->text).document;
}

outcome::FileOutcome process_walked_file(const walk::WalkFile& file, RunContext& context, RunMode mode,
                                         MessageSink& messages) {
  // The file as it was read: the write-back replaces it only if nothing wrote to it since.
  FileStamp read_as;
  outcome::FileOutcome result = process_file(file.path, file.kind, context, mode, messages, known_facts(file),
                                             mode.writes_back() ? &read_as : nullptr);
  if (!mode.writes_back()) return result;
  if (const std::string* bytes = rewritten_bytes(result)) {
    Result<void> written = write_back(file.path, *bytes, &read_as);
    if (!written.ok()) {
      report_error(messages, written.error().to_string());
      return outcome::Failed{outcome::ExitStatus::kConfigError};
    }
  }
  return result;
}

}  // namespace velin::driver
