// `velin check` and `velin format`: set the run up, hand the paths to the driver (or read stdin),
// then the report, the summary lines and the exit status.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cache/cache_settings.h"
#include "cli/color_writer.h"
#include "cli/handlers.h"
#include "diff/diff.h"
#include "driver/file_io.h"
#include "driver/process_file.h"
#include "driver/process_source.h"
#include "driver/run_context.h"
#include "driver/run_files.h"
#include "report/github_emitter.h"
#include "report/json_lines_emitter.h"
#include "report/sarif_emitter.h"
#include "report/summary.h"
#include "report/text_emitter.h"
#include "report/unstable_report.h"
#include "support/check.h"
#include "support/file_system.h"
#include "walk/walk.h"

namespace velin::cli {
namespace {

using driver::RunMode;
using driver::RunResults;
using outcome::FileOutcome;

// Messages of the per-file work: each line to stderr at once.
class StderrSink final : public driver::MessageSink {
 public:
  explicit StderrSink(ColorWriter& err) : err_(err) {}
  void write_line(std::string_view line) override {
    std::string whole(line);
    whole += '\n';
    (void)err_.write(whole);
  }

 private:
  ColorWriter& err_;
};

struct Run {
  const RunArgs& args;
  const std::vector<std::filesystem::path>& paths;
  RunMode mode;
  const RunIo& io;
};

driver::RuleSelection selection_of(const RuleFilter& filter) {
  driver::RuleSelection selection;
  for (rules::RuleId id : filter.select) selection.select.emplace_back(rules::rule_id_text(id));
  for (rules::RuleId id : filter.ignore) selection.ignore.emplace_back(rules::rule_id_text(id));
  return selection;
}

diff::DiffStyle diff_style(const Run& run) {
  if (run.args.quiet || !run.io.stdout_is_console) return diff::DiffStyle::kBare;
  return run.io.stdout_color ? diff::DiffStyle::kTitledColoured : diff::DiffStyle::kTitled;
}

// The warning of a run over paths that found no file to process and no error, which would
// otherwise end as a clean run: no paths at all, or paths that hold no Python file (other files,
// an empty directory, only symbolic links or ignored files). A walk error fails the run itself.
std::string no_files_warning(std::span<const std::filesystem::path> paths) {
  if (paths.empty()) return "warning: no Python files found: no paths given\n";
  std::string named;
  for (const std::filesystem::path& path : paths) {
    if (!named.empty()) named += ", ";
    named += fmt::format("`{}`", path.native());
  }
  return fmt::format("warning: no Python files found in {}\n", named);
}

// The whole of stdin, or the message of its failure.
Expected<std::string, std::string> read_stdin_source() {
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Unexpected{std::string(std::strerror(errno))};
    }
    if (got == 0) break;
    if (text.size() + static_cast<uint64_t>(got) >= driver::kMaxSourceBytes) {
      return Unexpected{std::string("input is too large (velin reads sources under 4 GiB)")};
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  if (driver::utf8_failure(text)) return Unexpected{std::string("stream did not contain valid UTF-8")};
  return text;
}

std::string source_display_name(const std::optional<std::filesystem::path>& path) {
  return path ? path->native() : std::string("<stdin>");
}

// The emitter of `format` over `sink`; only the text report takes colour.
std::unique_ptr<report::Emitter> report_emitter(OutputFormat format, const report::ReportSink& sink,
                                                bool styled) {
  switch (format) {
    case OutputFormat::kText:
      return std::make_unique<report::TextEmitter>(sink, report::SnippetRenderer{.styled = styled});
    case OutputFormat::kJson: return std::make_unique<report::JsonLinesEmitter>(sink);
    case OutputFormat::kGithub: return std::make_unique<report::GithubEmitter>(sink);
    case OutputFormat::kSarif: return std::make_unique<report::SarifEmitter>(sink);
  }
  VELIN_UNREACHABLE("invariant: an output format without an emitter");
}

Result<void> emit_results(std::span<const FileOutcome> outcomes, OutputFormat format, const RunIo& io,
                          const report::RunTotals& totals) {
  report::ReportSink sink = [&](std::string_view bytes) { return io.out.write(bytes); };
  std::vector<report::ReportItem> items = report::report_items(outcomes);
  std::unique_ptr<report::Emitter> emitter = report_emitter(format, sink, io.stdout_color);
  Result<void> emitted = report::emit_report(*emitter, items, totals);
  if (!emitted.ok()) return emitted;
  Result<void> flushed = io.out.flush();
  if (!flushed.ok()) return std::move(flushed).error().context("flushing stdout");
  return ok();
}

// Stdin mode: one source on this thread; the outcome list and whether the report is due.
Result<std::vector<FileOutcome>> run_stdin(const Run& run, driver::RunContext& context,
                                           driver::MessageSink& messages) {
  std::vector<FileOutcome> outcomes;
  auto text = read_stdin_source();
  if (!text.ok()) {
    driver::report_error(messages, fmt::format("reading stdin: {}", text.error()));
    outcomes.push_back(outcome::Failed{outcome::ExitStatus::kConfigError});
    return outcomes;
  }
  const std::optional<std::filesystem::path>& filename = run.args.stdin_filename;
  driver::SharedCompiled compiled = context.run_config;
  if (filename) {
    // A configuration that does not load fails the source, as a named file would: formatting
    // it in another style would hand an editor's buffer back changed, possibly with success.
    compiled = context.resolver->resolve_path_config(*filename, text.value());
    if (!compiled) {
      outcomes.push_back(outcome::Failed{outcome::ExitStatus::kConfigError});
      return outcomes;
    }
  }
  source::SourceKind kind = source::SourceKind::kPython;
  if (filename) kind = driver::source_kind_of_path(*filename).value_or(source::SourceKind::kPython);
  std::string name = source_display_name(filename);
  // A notebook's model holds its code cells only: one left unchanged goes back as it came.
  std::string notebook_input = kind == source::SourceKind::kNotebook ? text.value() : std::string();
  outcomes.push_back(
      driver::process_source(std::move(text).value(), name, kind, *compiled, run.mode, messages));

  const FileOutcome& item = outcomes.back();
  const auto* processed = std::get_if<outcome::Processed>(&item);
  if (processed == nullptr) return outcomes;
  if (run.mode.kind == RunMode::Kind::kDiff) {
    if (const auto* rewritten = std::get_if<outcome::Rewritten>(&processed->rewrite)) {
      std::string text;
      driver::append_rewrite_diff(text, *processed, *rewritten, name, diff_style(run));
      if (!text.empty()) {
        Result<void> written = run.io.out.write(text);
        if (!written.ok()) return std::move(written).error().context("writing diff");
      }
    }
    Result<void> flushed = run.io.out.flush();
    if (!flushed.ok()) return std::move(flushed).error().context("writing stdout");
  } else if (run.mode.kind == RunMode::Kind::kWriteText) {
    const std::string* bytes = driver::rewritten_bytes(item);
    const std::string& unchanged =
        kind == source::SourceKind::kNotebook ? notebook_input : processed->source->text;
    Result<void> written = run.io.out.write(bytes ? *bytes : unchanged);
    if (written.ok()) written = run.io.out.flush();
    if (!written.ok()) return std::move(written).error().context("writing stdout");
  }
  return outcomes;
}

// The unstable-output sections and the summary lines a run ends with, on stderr; write errors
// are dropped.
void print_run_report(const Run& run, const RunResults& results, const report::RunTotals& totals) {
  report::write_unstable_sections([&](std::string_view bytes) { return run.io.err.write(bytes); },
                                  run.args.quiet, run.io.stderr_color, results.outcomes);
  std::vector<report::SummaryLine> lines;
  bool any_failed = results.tally.any_failed();
  std::optional<report::SummaryLine> outcome_line;
  switch (run.mode.kind) {
    case RunMode::Kind::kCheck:
      if (totals.diagnostics_total > 0)
        outcome_line = report::Findings{totals.files_with_diagnostics, totals.diagnostics_total};
      break;
    case RunMode::Kind::kDiff:
      if (totals.files_changed > 0) outcome_line = report::WouldReformat{totals.files_changed};
      break;
    case RunMode::Kind::kWriteText:
    case RunMode::Kind::kWriteReport:
      if (totals.files_changed > 0) outcome_line = report::Reformatted{totals.files_changed};
      break;
  }
  if (!outcome_line && !any_failed && totals.lint_total == 0) outcome_line = report::AllClean{};
  if (outcome_line) lines.push_back(*outcome_line);
  if (totals.lint_total > 0 &&
      (run.mode.kind == RunMode::Kind::kDiff || run.mode.kind == RunMode::Kind::kWriteText)) {
    lines.push_back(report::LintHidden{totals.lint_total});
  }
  if (!totals.unstable.empty()) lines.push_back(report::WouldChange{totals.unstable.size()});
  for (const report::SummaryLine& line : lines) {
    (void)run.io.err.write(report::summary_line_text(line, run.args.quiet, run.io.stderr_color));
  }
}

CommandOutcome run_files(const Run& run) {
  StderrSink messages(run.io.err);
  bool against_rewrite = run.mode.kind == RunMode::Kind::kDiff || run.mode.kind == RunMode::Kind::kWriteText;
  // Stdin mode never touches the cache: an editor's buffer is no file of the tree.
  auto prepared = driver::prepare_run(selection_of(run.args.rule_filter), run.args.no_cache || run.args.stdin,
                                      against_rewrite, run.io.verbose, run.io.factory, messages,
                                      posix_file_system(), process_env);
  if (!prepared.ok()) return prepared.error();
  driver::RunContext& context = *prepared.value();
  // Flush what the main thread wrote so far, so that stderr lines follow in order.
  (void)run.io.out.flush();

  bool text = run.args.output_format == OutputFormat::kText;
  bool is_check = run.mode.kind == RunMode::Kind::kCheck;
  RunResults results;
  bool report_due = false;
  if (run.args.stdin) {
    std::vector<FileOutcome> outcomes = VELIN_TRY(run_stdin(run, context, messages));
    for (FileOutcome& item : outcomes)
      results.add(driver::tallied(std::move(item), true));
    report_due = is_check || run.mode.kind == RunMode::Kind::kWriteReport;
  } else if ((is_check && text) || run.mode.kind == RunMode::Kind::kDiff) {
    driver::StreamOutput output{
        .write_through = [&](std::span<const TextChunk> chunks) { return run.io.out.write_through(chunks); },
        .colour = run.io.stdout_color,
        .diff_style = diff_style(run)};
    results = VELIN_TRY(driver::stream_paths(run.paths, context, run.mode, messages, output));
  } else {
    report_due = run.mode.kind != RunMode::Kind::kWriteText;
    results = driver::process_paths(run.paths, context, run.mode, messages, report_due);
  }
  if (!run.args.stdin && results.walked_with_outcome == 0)
    (void)run.io.err.write(no_files_warning(run.paths));
  // Maintenance keeps the cache within its caps after a run that stored something; it prints
  // nothing but eviction warnings.
  if (context.cache_on() && !run.args.stdin) {
    cache::maintain_after_run(*context.cache, *context.file_system,
                              [&](std::string_view text) { (void)run.io.err.write(text); });
  }

  report::RunTotals totals = results.tally.totals();
  if (report_due) VELIN_TRY(emit_results(results.outcomes, run.args.output_format, run.io, totals));
  if (run.io.verbose) (void)run.io.err.write(results.tally.cache_line_text(context.cache_on()));
  bool format_findings_count = is_check || run.mode.kind == RunMode::Kind::kDiff;
  outcome::ExitStatus status = results.tally.exit_status(format_findings_count);
  print_run_report(run, results, totals);
  if (is_check && !totals.unstable.empty()) status = outcome::ExitStatus::kConfigError;
  return status;
}

}  // namespace

CommandOutcome run_check(const CheckArgs& args, const RunIo& io) {
  return run_files(Run{args.run, args.paths, RunMode{RunMode::Kind::kCheck, args.validate}, io});
}

CommandOutcome run_format(const FormatArgs& args, const RunIo& io) {
  RunMode mode{RunMode::Kind::kWriteText};
  if (args.diff) {
    mode.kind = RunMode::Kind::kDiff;
  } else if (args.run.output_format != OutputFormat::kText) {
    mode.kind = RunMode::Kind::kWriteReport;
  }
  return run_files(Run{args.run, args.paths, mode, io});
}

}  // namespace velin::cli
