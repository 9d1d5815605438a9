// One source text in, one outcome out: parse, the pass the run mode asks for, what became of the
// text, and the second run that checks the output is stable.
//
// Reading the file, resolving its configuration and the result cache sit in front of this (the
// per-file processing).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/compiled_config.h"
#include "driver/message_sink.h"
#include "driver/run_mode.h"
#include "notebook/notebook.h"
#include "outcome/outcome.h"
#include "pipeline/passes.h"
#include "pipeline/replay_record.h"
#include "source/source_context.h"
#include "source/source_kind.h"

namespace velin::driver {

/// The outcome of `text` (named `name`, of `kind`) under `compiled` in `mode`, computed now
/// (`CacheStatus::kMiss`). `Check` runs the diagnosis pass (`Checked`); `WriteReport` the check
/// pass and `Diff`/`WriteText` the format pass, `Unchanged` or `Rewritten` by bytes, a rewrite
/// with the second run when `report-unstable-output` is on (the same with the result cache on or
/// off: the run that writes an unstable output reports it). Never fails as a whole:
/// a parse error ("parse error in `{name}`: {message}", status 3), a pipeline failure (its
/// message, status 4), an unreadable notebook ("notebook error in `{name}`: {reason}", status 3)
/// or a rewritten notebook that does not read again (status 4) is written to `messages` as an
/// "error: " line and becomes a `Failed` outcome. A notebook runs as the concatenated source of
/// its code cells and carries its `NotebookIndex`; one in another language is `NotPython`.
[[nodiscard]] outcome::FileOutcome process_source(std::string text, std::string_view name,
                                                  source::SourceKind kind, const CompiledConfig& compiled,
                                                  RunMode mode, MessageSink& messages);

/// A Python source after the diagnosis pass, kept so that the format pass of the same text can go
/// on from it: the model the diagnosis read, with the analyses it built, and the position of the
/// first rule that would change the text.
struct DiagnosedSource {
  source::SourceContext source;
  std::optional<size_t> first_rewriting;
};

/// `process_source` of a Python `text` in `Check` mode (without `validate`); when it parses, `kept`
/// holds its diagnosed model afterwards, else nothing.
[[nodiscard]] outcome::FileOutcome check_python_source(std::string text, std::string_view name,
                                                       const CompiledConfig& compiled, MessageSink& messages,
                                                       std::optional<DiagnosedSource>& kept);

/// What the second run of a format pass reads: the text the pass started from and the pass's
/// output. Nothing else is shared with the run that made it, so it may be made on another thread.
struct SecondRun {
  std::shared_ptr<const source::SourceFile> start;
  pipeline::PassOutcome pass;
};

/// The format pass of a diagnosed source, its second run not yet made: `outcome` is the
/// `WriteText` outcome without its replay record, `second_run` what that run reads when it is due.
struct DiagnosedFormat {
  outcome::FileOutcome outcome;
  std::optional<SecondRun> second_run;
};

/// The `WriteText` outcome of the text `kept` was diagnosed from under `compiled`, going on from
/// that diagnosis as the check pass does: the rewritten text is the one `process_source` gives
/// in `WriteText` mode without the cache; the diagnostics are left out (they are the
/// diagnosis's, which its caller already has), and so is the second run, left in `second_run`
/// for `make_second_run`.
[[nodiscard]] DiagnosedFormat format_diagnosed(DiagnosedSource kept, const CompiledConfig& compiled,
                                               MessageSink& messages);

/// The replay record the second run `run` gives under `compiled`, the one `process_source` gives in
/// `WriteText` mode without the cache; none when the output is stable. Reads nothing but its
/// arguments.
[[nodiscard]] std::optional<pipeline::ReplayRecord> make_second_run(SecondRun run,
                                                                    const CompiledConfig& compiled);

/// The model of a read notebook's concatenated source: kind `Notebook`, parsed in IPython mode,
/// with its cell boundaries and the cells' numbers.
Expected<source::SourceContext, syntax::ParseError> parse_notebook_source(const notebook::Notebook& read,
                                                                          std::string_view name);

}  // namespace velin::driver
