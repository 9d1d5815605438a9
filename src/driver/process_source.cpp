/*
 * Turns the text of one source or notebook into an outcome: it is parsed, then either diagnosed or
 * put through a pass that may rewrite it, and a failure goes to the sink and comes back as a
 * status. `process_source` chooses the path by kind and mode; a notebook is first read from JSON
 * and tested for its language. `check_python_source`, `format_diagnosed` and `make_second_run`
 * offer the same work in stages, each handing its model to the next. Contexts are moved along, so
 * whatever is needed of the text as read is taken before the move.
 */
#include "driver/process_source.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "diagnostics/diagnostic.h"
#include "notebook/notebook.h"
#include "pipeline/passes.h"
#include "pipeline/stability.h"
#include "rule_registry/registry.h"
#include "source/source_context.h"
#include "support/check.h"

namespace velin::driver {
namespace {

using outcome::ExitStatus;
using outcome::Failed;
using outcome::FileOutcome;
using outcome::Processed;

// One Format finding is enough; with none, `validated_check` skips the second run altogether.
bool has_format_diagnostic(const std::vector<diagnostics::Diagnostic>& found) {
  return std::any_of(found.begin(), found.end(), [](const diagnostics::Diagnostic& d) {
    return d.severity == diagnostics::Severity::kFormat;
  });
}

// The outcome is built from the status alone, so the reason has to reach the sink here or it is
// lost.
FileOutcome fail(MessageSink& messages, std::string_view text, ExitStatus status) {
  report_error(messages, text);
  return Failed{status};
}

// `check --validate`: every rule's output parsed again as the rules apply, then, once a Format
// finding shows the text would change, a full second run over the result.
FileOutcome validated_check(source::SourceContext parsed, const CompiledConfig& compiled,
                            MessageSink& messages) {
  // Taken before the move: the reduction and the outcome below need the text as read, while
  // `pass->source` holds the text after the rules.
  std::shared_ptr<const source::SourceFile> file = parsed.shared_file();
  auto pass = pipeline::check_source(compiled.pipeline, std::move(parsed));
  if (!pass.ok()) return fail(messages, pass.error().message(), ExitStatus::kConfigError);
  std::optional<pipeline::ReplayRecord> replay;
  if (has_format_diagnostic(pass->diagnostics)) {
    std::vector<rules::RuleId> unsettled = pipeline::unsettled_rules(compiled.pipeline.rules(), pass->source);
    std::string second;
    if (!unsettled.empty()) second = pipeline::second_run_text(compiled.pipeline, pass->source);
    // With no unsettled rule the second run is skipped and `second` stays empty, which would
    // differ from any non-empty output; hence the first test is repeated here. Unsettled rules
    // alone are not enough either: a replay is made only when the second text really differs.
    if (!unsettled.empty() && second != pass->source.text()) {
      std::optional<std::vector<rules::RuleId>> reproducing;
      // The reduction is given text, name and kind but no cell boundaries, so it runs for plain
      // sources only. For a notebook with cells `reproducing` stays unset, and the record below
      // lists the rules of the whole pipeline instead.
      if (pass->source.cell_boundaries().empty()) {
        reproducing = pipeline::reduce_unstable_rules(
            compiled.pipeline.rules(),
            pipeline::subset_pipelines_of(compiled.config, compiled.pipeline.factory()), file->text,
            file->name, pass->source.source_kind(), unsettled, pass->fired);
      }
      replay = pipeline::ReplayRecord{
          .config = pipeline::non_default_config_text(compiled.config),
          .first = std::string(pass->source.text()),
          .rules = reproducing.value_or(pipeline::collect_rule_ids(compiled.pipeline.rules())),
          .second = std::move(second)};
    }
  }
  // The pass's rewritten text is dropped: a check answers with the file as read, whatever the
  // rules changed on the way.
  return Processed{.diagnostics = std::move(pass->diagnostics),
                   .rewrite = outcome::Checked{},
                   .source = std::move(file),
                   .replay = std::move(replay)};
}

FileOutcome checked(source::SourceContext parsed, const CompiledConfig& compiled, RunMode mode,
                    MessageSink& messages) {
  // Set before the branch, so that both kinds of check get a model that carries the forecasters;
  // the format paths pass their context on without this step.
  parsed.set_forecasters(compiled.pipeline.forecasters());
  if (mode.validate) return validated_check(std::move(parsed), compiled, messages);
  pipeline::Diagnosis diagnosis = pipeline::diagnose_source(compiled.pipeline.rules(), parsed);
  return Processed{.diagnostics = std::move(diagnosis.diagnostics),
                   .rewrite = outcome::Checked{},
                   .source = parsed.shared_file()};
}

// `format`: the check pass for a report of diagnostics as written, else the format pass. A rewrite
// is checked for stability now, by this run, whether or not the result cache is on: an output that
// a second run would change is reported by the run that wrote it.
FileOutcome formatted(source::SourceContext parsed, const CompiledConfig& compiled, RunMode mode,
                      MessageSink& messages) {
  // The baseline for the comparison that decides between `Unchanged` and `Rewritten`; `parsed`
  // itself is gone after the pass.
  std::shared_ptr<const source::SourceFile> file = parsed.shared_file();
  // The format pass's fixes become its Format diagnostics once the stability check has let the
  // output's model go; the check pass reports against the text as read, its findings made first.
  pipeline::AppliedFixes applied;
  // The check pass is not given `applied`, so for a report it stays empty and the findings come
  // from the pass alone. Every other mode that gets here, a diff included, takes the format pass.
  auto pass = mode.kind == RunMode::Kind::kWriteReport
                  ? pipeline::check_source(compiled.pipeline, std::move(parsed))
                  : pipeline::format_source(compiled.pipeline, std::move(parsed), &applied);
  if (!pass.ok()) return fail(messages, pass.error().message(), ExitStatus::kConfigError);
  Processed processed{.rewrite = outcome::Unchanged{}, .source = file};
  // The texts decide, not whether a rule fired: fixes that add up to the original text leave the
  // file `Unchanged` and need no stability check, but their findings are still reported.
  if (pass->source.text() == file->text) {
    processed.diagnostics = pipeline::joined_findings(applied, std::move(pass->diagnostics));
    return processed;
  }
  // The stability check consumes the output's model; its text is copied out once that is gone.
  const std::shared_ptr<const source::SourceFile> output = pass->source.shared_file();
  if (compiled.config.report_unstable_output) {
    processed.replay = pipeline::settle_check(compiled.pipeline, compiled.config, file->text,
                                              std::move(pass->source), pass->fired, pass->fresh_from);
  }
  processed.diagnostics = pipeline::joined_findings(applied, std::move(pass->diagnostics));
  // Read through `output`, since `pass->source` may have been moved into the stability check by
  // now.
  processed.rewrite = outcome::Rewritten{outcome::RewrittenSource{output->text}};
  return processed;
}

// Entries follow the order of the code cells, one for each. That length is relied on later: a
// cached rewrite whose index and cells differ in number is set aside by `restore`.
outcome::NotebookIndex index_of(const notebook::Notebook& read) {
  outcome::NotebookIndex index;
  index.reserve(read.code_cells.size());
  for (const notebook::CodeCell& cell : read.code_cells) {
    index.push_back(outcome::CellStart{.first_row = cell.first_row, .cell = cell.number});
  }
  return index;
}

// A notebook in another language: its JSON text stands as the source, and nothing runs.
FileOutcome not_python(std::string text, std::string_view name) {
  auto file = std::make_shared<source::SourceFile>();
  file->name = std::string(name);
  // Has to come before the next line, which moves `text` away.
  file->line_index = source::LineIndex::build(text);
  file->text = std::move(text);
  return Processed{.rewrite = outcome::NotPython{}, .source = std::move(file)};
}

// `format` of a Python notebook: the rewritten source goes back into the cells, and the
// re-emitted document must read and parse again as a notebook.
FileOutcome formatted_notebook(notebook::Notebook read, source::SourceContext parsed,
                               outcome::NotebookIndex index, const CompiledConfig& compiled, RunMode mode,
                               MessageSink& messages) {
  // The text and the boundaries as read are both kept from before the move, because the old cells
  // are cut from them once the pass is done.
  std::shared_ptr<const source::SourceFile> file = parsed.shared_file();
  source::CellBoundaries old_boundaries = parsed.cell_boundaries();
  // No `AppliedFixes` are asked for here, unlike in `formatted`, so the diagnostics are taken from
  // the pass as they are.
  auto pass = mode.kind == RunMode::Kind::kWriteReport
                  ? pipeline::check_source(compiled.pipeline, std::move(parsed))
                  : pipeline::format_source(compiled.pipeline, std::move(parsed));
  if (!pass.ok()) return fail(messages, pass.error().message(), ExitStatus::kConfigError);
  Processed processed{.diagnostics = std::move(pass->diagnostics),
                      .rewrite = outcome::Unchanged{},
                      .source = file,
                      .notebook_index = std::move(index)};
  // An equal source ends here, before the document is emitted again, so a notebook is never
  // rewritten merely because its JSON would be laid out differently.
  if (pass->source.text() == file->text) return processed;
  // A reference into `pass->source`, good only until the stability check moves that away; all its
  // uses have to stay above that call.
  const source::CellBoundaries& new_boundaries = pass->source.cell_boundaries();
  // Cells are matched by position from here on, so a lost or added cell would put code into the
  // wrong one.
  VELIN_CHECK(new_boundaries.size() == old_boundaries.size(), "a rewrite keeps every notebook cell");
  // Changes `read` in place, so it must run before `write_notebook` emits the document from it.
  notebook::update_cells(read, pass->source.text(), new_boundaries);
  outcome::RewrittenNotebook rewritten{
      .new_cells = notebook::split_cell_sources(new_boundaries, pass->source.text()),
      .old_cells = notebook::split_cell_sources(old_boundaries, file->text),
      .document = notebook::write_notebook(read)};
  auto again = notebook::read_notebook(rewritten.document);
  // A failure here becomes a `Failed` outcome, for which `rewritten_bytes` finds nothing to write,
  // so the file on disk keeps its old document.
  if (!again.ok() || !parse_notebook_source(again.value(), file->name).ok()) {
    return fail(messages, fmt::format("{} did not re-read as a notebook", file->name),
                ExitStatus::kConfigError);
  }
  processed.rewrite = outcome::Rewritten{std::move(rewritten)};
  // The check only fills in the replay; the rewrite set above stands even when the output proves
  // unstable.
  if (compiled.config.report_unstable_output) {
    processed.replay = pipeline::settle_check(compiled.pipeline, compiled.config, file->text,
                                              std::move(pass->source), pass->fired, pass->fresh_from);
  }
  return processed;
}

FileOutcome process_notebook(std::string text, std::string_view name, const CompiledConfig& compiled,
                             RunMode mode, MessageSink& messages) {
  auto read = notebook::read_notebook(text);
  if (!read.ok()) {
    // A notebook that is too large ends with the configuration status, any other reading failure
    // with the parse status.
    return fail(messages, fmt::format("notebook error in `{}`: {}", name, read.error().reason),
                read.error().too_large ? ExitStatus::kConfigError : ExitStatus::kParseError);
  }
  // Tested before the parse, or cells in another language would be reported as Python parse
  // errors. `text` is still whole at this point, as the outcome shows the JSON itself.
  if (!notebook::is_python(read.value())) return not_python(std::move(text), name);
  auto parsed = parse_notebook_source(read.value(), name);
  if (!parsed.ok()) {
    return fail(messages, fmt::format("parse error in `{}`: {}", name, parsed.error().message),
                ExitStatus::kParseError);
  }
  // Built while `read` is still here; the format path below moves it away.
  outcome::NotebookIndex index = index_of(read.value());
  if (mode.kind == RunMode::Kind::kCheck) {
    FileOutcome result = checked(std::move(parsed).value(), compiled, mode, messages);
    // A `Failed` outcome has no place for the index; of the checks, only the validating one can
    // return it.
    if (auto* processed = std::get_if<Processed>(&result)) processed->notebook_index = std::move(index);
    return result;
  }
  return formatted_notebook(std::move(read).value(), std::move(parsed).value(), std::move(index), compiled,
                            mode, messages);
}

}  // namespace

// `rewrite_parses` uses this too, so a restored document is held to the same parse as a fresh one.
Expected<source::SourceContext, syntax::ParseError> parse_notebook_source(const notebook::Notebook& read,
                                                                          std::string_view name) {
  // The boundaries are copied, since callers go on using `read` for the index and for the cell
  // update.
  auto parsed = source::parse_source(read.source, name, source::SourceKind::kNotebook,
                                     source::CellBoundaries(read.boundaries.begin(), read.boundaries.end()));
  if (parsed.ok()) {
    std::vector<uint64_t> numbers;
    numbers.reserve(read.code_cells.size());
    for (const notebook::CodeCell& cell : read.code_cells) numbers.push_back(cell.number);
    // One number for each code cell, in order. A failed parse has no model to number and is
    // returned as it is, for the caller to word.
    parsed.value().set_cell_numbers(std::move(numbers));
  }
  return parsed;
}

FileOutcome process_source(std::string text, std::string_view name, source::SourceKind kind,
                           const CompiledConfig& compiled, RunMode mode, MessageSink& messages) {
  if (kind == source::SourceKind::kNotebook)
    return process_notebook(std::move(text), name, compiled, mode, messages);
  // The empty boundaries mark a plain source; `validated_check` goes by them when it decides
  // whether to reduce the rules.
  auto parsed = source::parse_source(std::move(text), name, kind, {});
  if (!parsed.ok()) {
    return fail(messages, fmt::format("parse error in `{}`: {}", name, parsed.error().message),
                ExitStatus::kParseError);
  }
  // Whatever is not a check is formatted, a diff too: the rewrite is only returned, and writing it
  // to disk is left to the caller.
  if (mode.kind == RunMode::Kind::kCheck) return checked(std::move(parsed).value(), compiled, mode, messages);
  return formatted(std::move(parsed).value(), compiled, mode, messages);
}

FileOutcome check_python_source(std::string text, std::string_view name, const CompiledConfig& compiled,
                                MessageSink& messages, std::optional<DiagnosedSource>& kept) {
  // Cleared first, so that a parse failure leaves nothing in `kept` rather than the model of an
  // earlier source.
  kept.reset();
  auto parsed = source::parse_source(std::move(text), name, source::SourceKind::kPython, {});
  if (!parsed.ok()) {
    return fail(messages, fmt::format("parse error in `{}`: {}", name, parsed.error().message),
                ExitStatus::kParseError);
  }
  source::SourceContext model = std::move(parsed).value();
  model.set_forecasters(compiled.pipeline.forecasters());
  pipeline::Diagnosis diagnosis = pipeline::diagnose_source(compiled.pipeline.rules(), model);
  Processed processed{.diagnostics = std::move(diagnosis.diagnostics),
                      .rewrite = outcome::Checked{},
                      .source = model.shared_file()};
  // The model is moved only after the outcome has taken its share of the source file.
  // `first_rewriting` goes along so that `format_diagnosed` can carry on from this diagnosis
  // without parsing again.
  kept = DiagnosedSource{.source = std::move(model), .first_rewriting = diagnosis.first_rewriting};
  return processed;
}

DiagnosedFormat format_diagnosed(DiagnosedSource kept, const CompiledConfig& compiled,
                                 MessageSink& messages) {
  std::shared_ptr<const source::SourceFile> file = kept.source.shared_file();
  // Only `first_rewriting` is handed on, not the findings: those left with the check's outcome,
  // and the outcome built here has none.
  auto pass = pipeline::rewrite_diagnosed(compiled.pipeline, std::move(kept.source),
                                          pipeline::Diagnosis{.first_rewriting = kept.first_rewriting});
  if (!pass.ok()) return {.outcome = fail(messages, pass.error().message(), ExitStatus::kConfigError)};
  Processed processed{.rewrite = outcome::Unchanged{}, .source = file};
  if (pass->source.text() == file->text) return {.outcome = std::move(processed)};
  // Copied rather than moved, because the pass may still go whole into the second run below.
  processed.rewrite = outcome::Rewritten{outcome::RewrittenSource{std::string(pass->source.text())}};
  if (!compiled.config.report_unstable_output) return {.outcome = std::move(processed)};
  // The stability check is put off, not dropped: the caller has the outcome at once and can pass
  // the rest to `make_second_run`. `start` keeps the text as read, which the pass no longer holds.
  return {.outcome = std::move(processed),
          .second_run = SecondRun{.start = std::move(file), .pass = std::move(pass).value()}};
}

// Consumes the pass's model, so a `SecondRun` serves once. `compiled` has to be the configuration
// the pass was made with, as the second run is compared with that pass's output.
std::optional<pipeline::ReplayRecord> make_second_run(SecondRun run, const CompiledConfig& compiled) {
  return pipeline::settle_check(compiled.pipeline, compiled.config, run.start->text,
                                std::move(run.pass.source), run.pass.fired, run.pass.fresh_from);
}

}  // namespace velin::driver
