#include "pipeline/passes.h"

#include <utility>

#include "pipeline/runner.h"
#include "pipeline/suppression_filters.h"

namespace velin::pipeline {

namespace {

using diagnostics::Diagnostic;
using diagnostics::Severity;
using source::SourceContext;

FiredSet fired_rules(const std::vector<Diagnostic>& diagnostics) {
  FiredSet fired;
  for (const Diagnostic& d : diagnostics) {
    if (d.severity == Severity::kFormat) fired.insert(d.rule);
  }
  return fired;
}

/// The format findings followed by the lint findings, in a buffer of the exact size. The format
/// findings' room grew by doubling; an insert past it would double again, and a large file's run
/// ends holding that room while it checks its output's stability.
std::vector<Diagnostic> joined_findings(std::vector<Diagnostic> format, std::vector<Diagnostic> lints) {
  if (lints.empty()) return format;
  if (format.capacity() - format.size() >= lints.size()) {
    format.insert(format.end(), std::make_move_iterator(lints.begin()), std::make_move_iterator(lints.end()));
    return format;
  }
  std::vector<Diagnostic> joined;
  joined.reserve(format.size() + lints.size());
  joined.insert(joined.end(), std::make_move_iterator(format.begin()), std::make_move_iterator(format.end()));
  format = {};
  joined.insert(joined.end(), std::make_move_iterator(lints.begin()), std::make_move_iterator(lints.end()));
  return joined;
}

}  // namespace

Diagnosis diagnose_source(std::span<const std::unique_ptr<const Rule>> rules, const SourceContext& source) {
  Diagnosis diagnosis;
  if (source.suppressions().whole_file_off) return diagnosis;
  for (size_t i = 0; i < rules.size(); ++i) {
    std::vector<diagnostics::Fix> fixes = rewrite_outside_suppressions(*rules[i], source);
    if (fixes.empty()) continue;
    if (!diagnosis.first_rewriting.has_value()) diagnosis.first_rewriting = i;
    diagnostics::append_format_diagnostics(rules[i]->id(), std::move(fixes), diagnosis.diagnostics);
  }
  std::vector<Diagnostic> lints = collect_lint_diagnostics(rules, source);
  diagnosis.diagnostics.insert(diagnosis.diagnostics.end(), std::make_move_iterator(lints.begin()),
                               std::make_move_iterator(lints.end()));
  return diagnosis;
}

Expected<PassOutcome, PipelineError> check_source(const Pipeline& pipeline, SourceContext source) {
  source.set_forecasters(pipeline.forecasters());
  Diagnosis diagnosis = diagnose_source(pipeline.rules(), source);
  return rewrite_diagnosed(pipeline, std::move(source), std::move(diagnosis));
}

Expected<PassOutcome, PipelineError> rewrite_diagnosed(const Pipeline& pipeline, SourceContext source,
                                                       Diagnosis diagnosis) {
  if (!diagnosis.first_rewriting.has_value()) {
    return PassOutcome{std::move(source), std::move(diagnosis.diagnostics), {}};
  }
  std::vector<Diagnostic> sink;
  size_t fresh_from = 0;
  auto rewritten =
      run_rules(pipeline, std::move(source), &sink, *diagnosis.first_rewriting, pipeline.size(), &fresh_from);
  if (!rewritten.ok()) return Unexpected{std::move(rewritten).error()};
  return PassOutcome{std::move(rewritten).value(), std::move(diagnosis.diagnostics), fired_rules(sink),
                     fresh_from};
}

Expected<PassOutcome, PipelineError> format_source(const Pipeline& pipeline, SourceContext source) {
  source.set_forecasters(pipeline.forecasters());
  if (source.suppressions().whole_file_off) return PassOutcome{std::move(source), {}, {}};
  std::vector<Diagnostic> sink;
  size_t fresh_from = 0;
  auto rewritten = run_all_rules(pipeline, std::move(source), &sink, &fresh_from);
  if (!rewritten.ok()) return Unexpected{std::move(rewritten).error()};
  FiredSet fired = fired_rules(sink);
  SourceContext result = std::move(rewritten).value();
  std::vector<Diagnostic> lints = collect_lint_diagnostics(pipeline.rules(), result);
  return PassOutcome{std::move(result), joined_findings(std::move(sink), std::move(lints)), std::move(fired),
                     fresh_from};
}

std::vector<rules::RuleId> collect_rule_ids(std::span<const std::unique_ptr<const Rule>> rules) {
  std::vector<rules::RuleId> ids;
  ids.reserve(rules.size());
  for (const auto& rule : rules) ids.push_back(rule->id());
  return ids;
}

}  // namespace velin::pipeline
