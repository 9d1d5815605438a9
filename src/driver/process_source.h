// One source text in, one outcome out: parse, the pass the run mode asks for, what became of the
// text, and the second run that checks the output is stable.
//
// Reading the file, resolving its configuration and the result cache sit in front of this (the
// per-file processing).
#pragma once

#include <string>
#include <string_view>

#include "driver/compiled_config.h"
#include "driver/message_sink.h"
#include "driver/run_mode.h"
#include "notebook/notebook.h"
#include "outcome/outcome.h"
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
[[nodiscard]] outcome::FileOutcome process_source(std::string text, std::string_view name, source::SourceKind kind,
                                                  const CompiledConfig& compiled, RunMode mode, MessageSink& messages);

/// The model of a read notebook's concatenated source: kind `Notebook`, parsed in IPython mode,
/// with its cell boundaries and the cells' numbers.
Expected<source::SourceContext, syntax::ParseError> parse_notebook_source(const notebook::Notebook& read,
                                                                          std::string_view name);

}  // namespace velin::driver
