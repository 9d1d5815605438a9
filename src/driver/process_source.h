// One source text in, one outcome out: parse, the pass the run mode asks for, what became of the
// text, and the second run that checks the output is stable.
//
// Reading the file, resolving its configuration and the result cache sit in front of this (the
// per-file processing); notebooks are not read yet.
#pragma once

#include <string>
#include <string_view>

#include "driver/compiled_config.h"
#include "driver/message_sink.h"
#include "driver/run_mode.h"
#include "outcome/outcome.h"
#include "source/source_kind.h"

namespace velin::driver {

/// The outcome of `text` (named `name`, of `kind`) under `compiled` in `mode`, computed now
/// (`CacheStatus::kMiss`). `Check` runs the diagnosis pass (`Checked`); `WriteReport` the check
/// pass and `Diff`/`WriteText` the format pass, `Unchanged` or `Rewritten` by bytes, with the
/// second run over a rewritten text when `report-unstable-output` is on. Never fails as a whole:
/// a parse error ("parse error in `{name}`: {message}", status 3), a pipeline failure (its
/// message, status 4) or a notebook (status 3) is written to `messages` as an "error: " line and
/// becomes a `Failed` outcome.
[[nodiscard]] outcome::FileOutcome process_source(std::string text, std::string_view name, source::SourceKind kind,
                                                  const CompiledConfig& compiled, RunMode mode, MessageSink& messages);

}  // namespace velin::driver
