#include "driver/process_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "pipeline/passes.h"
#include "pipeline/stability.h"
#include "rules/registry/registry.h"
#include "source/source_context.h"

namespace velin::driver {
namespace {

using outcome::ExitStatus;
using outcome::Failed;
using outcome::FileOutcome;
using outcome::Processed;

bool has_format_diagnostic(const std::vector<diagnostics::Diagnostic>& found) {
  return std::any_of(found.begin(), found.end(),
                     [](const diagnostics::Diagnostic& d) { return d.severity == diagnostics::Severity::kFormat; });
}

FileOutcome fail(MessageSink& messages, std::string_view text, ExitStatus status) {
  report_error(messages, text);
  return Failed{status};
}

// `check --validate`: every rule's output parsed again as the rules apply, then, once a Format
// finding shows the text would change, a full second run over the result.
FileOutcome validated_check(source::SourceContext parsed, const CompiledConfig& compiled, MessageSink& messages) {
  std::shared_ptr<const source::SourceFile> file = parsed.shared_file();
  auto pass = pipeline::check_source(compiled.pipeline, std::move(parsed));
  if (!pass.ok()) return fail(messages, pass.error().message(), ExitStatus::kConfigError);
  std::optional<pipeline::ReplayRecord> replay;
  if (has_format_diagnostic(pass->diagnostics)) {
    std::vector<rules::RuleId> unsettled = pipeline::unsettled_rules(compiled.pipeline.rules(), pass->source);
    if (!unsettled.empty()) {
      std::optional<std::vector<rules::RuleId>> reproducing;
      if (pass->source.cell_boundaries().empty()) {
        reproducing = pipeline::reduce_unstable_rules(compiled.pipeline.rules(),
                                                      pipeline::subset_pipelines_of(compiled.config, compiled.pipeline.factory()), file->text,
                                                      unsettled);
      }
      replay = pipeline::capture_replay(compiled.pipeline, compiled.config, pass->source,
                                        reproducing.value_or(pipeline::collect_rule_ids(compiled.pipeline.rules())));
    }
  }
  return Processed{.diagnostics = std::move(pass->diagnostics),
                   .rewrite = outcome::Checked{},
                   .source = std::move(file),
                   .replay = std::move(replay)};
}

FileOutcome checked(source::SourceContext parsed, const CompiledConfig& compiled, RunMode mode,
                    MessageSink& messages) {
  if (mode.validate) return validated_check(std::move(parsed), compiled, messages);
  pipeline::Diagnosis diagnosis = pipeline::diagnose_source(compiled.pipeline.rules(), parsed);
  return Processed{.diagnostics = std::move(diagnosis.diagnostics),
                   .rewrite = outcome::Checked{},
                   .source = parsed.shared_file()};
}

// `format`: the check pass for a report of diagnostics as written, else the format pass.
FileOutcome formatted(source::SourceContext parsed, const CompiledConfig& compiled, RunMode mode,
                      MessageSink& messages) {
  std::shared_ptr<const source::SourceFile> file = parsed.shared_file();
  auto pass = mode.kind == RunMode::Kind::kWriteReport ? pipeline::check_source(compiled.pipeline, std::move(parsed))
                                                       : pipeline::format_source(compiled.pipeline, std::move(parsed));
  if (!pass.ok()) return fail(messages, pass.error().message(), ExitStatus::kConfigError);
  Processed processed{.diagnostics = std::move(pass->diagnostics), .rewrite = outcome::Unchanged{}, .source = file};
  if (pass->source.text() != file->text) {
    processed.rewrite = outcome::Rewritten{outcome::RewrittenSource{std::string(pass->source.text())}};
    if (compiled.config.report_unstable_output) {
      processed.replay =
          pipeline::settle_check(compiled.pipeline, compiled.config, file->text, pass->source, pass->fired);
    }
  }
  return processed;
}

}  // namespace

FileOutcome process_source(std::string text, std::string_view name, source::SourceKind kind,
                           const CompiledConfig& compiled, RunMode mode, MessageSink& messages) {
  if (kind == source::SourceKind::kNotebook) {
    return fail(messages, fmt::format("notebook error in `{}`: reading notebooks is not built yet", name),
                ExitStatus::kParseError);
  }
  auto parsed = source::parse_source(std::move(text), name, kind, {});
  if (!parsed.ok()) {
    return fail(messages, fmt::format("parse error in `{}`: {}", name, parsed.error().message),
                ExitStatus::kParseError);
  }
  if (mode.kind == RunMode::Kind::kCheck) return checked(std::move(parsed).value(), compiled, mode, messages);
  return formatted(std::move(parsed).value(), compiled, mode, messages);
}

}  // namespace velin::driver
