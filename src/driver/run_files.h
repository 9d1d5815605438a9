// The road of a run over paths: the walk hands each entry to the worker pool, each file goes
// through `process_walked_file` (read, rules, write-back) on a worker, and what the run keeps of
// it comes back in walk order, either all at the end or, when streaming, each file's text as
// soon as every earlier one is printed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diff/diff.h"
#include "driver/message_sink.h"
#include "driver/run_context.h"
#include "driver/run_mode.h"
#include "outcome/outcome.h"
#include "report/summary.h"
#include "support/result.h"
#include "support/text_chunk.h"

namespace velin::driver {

/// One outcome as the rest of the run holds it: its tally, and the outcome itself only where
/// something after the per-file work still reads it (the report at the end, or the
/// unstable-output sections, which put the text into the issue link). Anything else of it (its
/// diagnostics, its text and line index) is let go on the worker that made it, so that the next
/// file's buffers reuse that memory and the run's peak does not grow with the findings.
struct Tallied {
  report::OutcomeTally tally;
  std::optional<outcome::FileOutcome> outcome;
};

/// `keep_outcome`: the report at the end reads every outcome (an unstable one is always kept).
Tallied tallied(outcome::FileOutcome result, bool keep_outcome);

/// What a run leaves for its end: the sum of every outcome's tally, and the outcomes kept, in
/// walk order.
struct RunResults {
  report::RunTally tally;
  std::vector<outcome::FileOutcome> outcomes;
  size_t walked_with_outcome = 0;  // the walk's file and error entries, each leaving an outcome

  void add(Tallied item);
};

/// Processes every file under `paths` on the worker pool; the outcomes come back at the end,
/// every one of them with `keep_outcomes` (for a report over the whole run), else only those
/// the end of the run still reads.
RunResults process_paths(std::span<const std::filesystem::path> paths, RunContext& context, RunMode mode,
                         MessageSink& messages, bool keep_outcomes);

/// Where a streaming run prints each file's text, and how that text looks.
struct StreamOutput {
  /// Writes chunks through to the output, in order.
  std::function<Result<void>(std::span<const TextChunk>)> write_through;
  /// The text report's snippets are styled.
  bool colour = false;
  /// The look of a diff run's diffs.
  diff::DiffStyle diff_style = diff::DiffStyle::kBare;
};

/// `process_paths` that prints each file's text report (or its diff, in a diff run) as soon as
/// every file walked before it is printed, holding at most a bounded amount of text; the
/// outcomes themselves are let go but for what the end of the run reads. A failed write ends
/// the run with its error.
Result<RunResults> stream_paths(std::span<const std::filesystem::path> paths, RunContext& context,
                                RunMode mode, MessageSink& messages, const StreamOutput& output);

/// Appends the diff of a rewrite under `name`: one diff of the file, or for a notebook one per
/// changed code cell, named "{name} cell {number}".
void append_rewrite_diff(std::string& out, const outcome::Processed& processed,
                         const outcome::Rewritten& rewritten, std::string_view name, diff::DiffStyle style);

}  // namespace velin::driver
