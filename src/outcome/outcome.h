// One file's result, as the per-file processing makes it and the reports, the summary, the exit
// status and the result cache read it.
//
// A `FileOutcome` is made by the worker that processes the file, moved to the main thread and
// dropped after the run's report. The variant orders of `RewriteState` and `RewrittenText` are
// the variant numbers the result cache stores (cache/entry.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "outcome/exit_status.h"
#include "pipeline/replay_record.h"
#include "source/source_context.h"

namespace velin::outcome {

/// Where one code cell of a notebook starts in the concatenated source (both 1-based).
struct CellStart {
  uint64_t first_row = 1;
  uint64_t cell = 1;
  bool operator==(const CellStart&) const = default;
};

/// One `CellStart` per code cell, ascending by `first_row`. A line of the concatenated source
/// belongs to the last entry whose `first_row` is not above it.
using NotebookIndex = std::vector<CellStart>;

/// The new text of a rewritten notebook: code cells before and after, and the re-emitted document.
/// The two cell lists are equally long.
struct RewrittenNotebook {
  std::vector<std::string> new_cells;
  std::vector<std::string> old_cells;
  std::string document;
  bool operator==(const RewrittenNotebook&) const = default;
};

/// The new text of a rewritten Python or stub file.
struct RewrittenSource {
  std::string text;
  bool operator==(const RewrittenSource&) const = default;
};

/// Variant order is the stored variant number.
using RewrittenText = std::variant<RewrittenNotebook, RewrittenSource>;

/// The pipeline changed the text (`format` modes).
struct Rewritten {
  RewrittenText text;
  bool operator==(const Rewritten&) const = default;
};
/// A notebook in a language other than Python: nothing was run, there are no diagnostics.
struct NotPython {
  bool operator==(const NotPython&) const = default;
};
/// No rewrite was kept (`check` modes): the Format diagnostics alone tell whether the text
/// would change.
struct Checked {
  bool operator==(const Checked&) const = default;
};
/// The pipeline left the text byte for byte as it was (`format` modes).
struct Unchanged {
  bool operator==(const Unchanged&) const = default;
};

/// What became of a file's text; variant order is the stored variant number.
using RewriteState = std::variant<Rewritten, NotPython, Checked, Unchanged>;

/// Whether a record was computed in this run (also when the cache was off) or restored from a
/// cache entry.
enum class CacheStatus : uint8_t { kMiss = 0, kHit = 1 };

/// The file could not be processed; its message has been printed by the time the outcome exists.
struct Failed {
  /// `kParseError` for a source that does not parse or a notebook that cannot be read,
  /// `kConfigError` for every other failure.
  ExitStatus status = ExitStatus::kConfigError;
};

/// The file was processed.
struct Processed {
  /// Every finding of the file, in the order the pass produced them.
  std::vector<diagnostics::Diagnostic> diagnostics;
  RewriteState rewrite = Checked{};
  /// The name and the text the diagnostics' ranges refer to: the text as read; for a notebook
  /// the concatenated source of its code cells.
  std::shared_ptr<const source::SourceFile> source;
  /// Present for notebooks only.
  std::optional<NotebookIndex> notebook_index;
  /// Present when the second run found unstable output.
  std::optional<pipeline::ReplayRecord> replay;
  CacheStatus cache_status = CacheStatus::kMiss;
};

using FileOutcome = std::variant<Failed, Processed>;

}  // namespace velin::outcome
