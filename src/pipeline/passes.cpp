/*
 * Runs the rules over one file in three ways: diagnose only, diagnose and then rewrite, or rewrite
 * and then lint. `check_source` chains `diagnose_source` and `rewrite_diagnosed`, passing on the
 * first rule that has something to change, while `format_source` runs the whole pipeline and lints
 * the result. The model is moved from step to step, and forecasters are set on it before a rule
 * runs.
 */
#include "pipeline/passes.h"

#include <utility>

#include "pipeline/runner.h"
#include "pipeline/suppression_filters.h"

namespace velin::pipeline {

namespace {

using diagnostics::Diagnostic;
using source::SourceContext;

// The set drops repeats, so a rule that applied several fixes appears once.
FiredSet fired_rules(const AppliedFixes& applied) {
  std::vector<rules::RuleId> ids = applied.rules();
  return FiredSet(ids.begin(), ids.end());
}

}  // namespace

Diagnosis diagnose_source(std::span<const std::unique_ptr<const Rule>> rules, const SourceContext& source) {
  Diagnosis diagnosis;
  // `first_rewriting` stays unset here, which makes `rewrite_diagnosed` return the model without
  // running a rule.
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
  // `fresh_from` keeps its default of 0: no rule had a fix for this text.
  if (!diagnosis.first_rewriting.has_value()) {
    return PassOutcome{std::move(source), std::move(diagnosis.diagnostics), {}};
  }
  AppliedFixes applied;
  size_t fresh_from = 0;
  // Rules before `first_rewriting` found nothing in this same text, so the run can start there. If
  // the rules at 0 and 1 gave no fixes and the one at 2 did, it starts at 2.
  auto rewritten = run_rules(pipeline, std::move(source), &applied, *diagnosis.first_rewriting,
                             pipeline.size(), &fresh_from);
  if (!rewritten.ok()) return Unexpected{std::move(rewritten).error()};
  return PassOutcome{std::move(rewritten).value(), std::move(diagnosis.diagnostics), fired_rules(applied),
                     fresh_from};
}

Expected<PassOutcome, PipelineError> format_source(const Pipeline& pipeline, SourceContext source,
                                                   AppliedFixes* kept) {
  source.set_forecasters(pipeline.forecasters());
  if (source.suppressions().whole_file_off) return PassOutcome{std::move(source), {}, {}};
  AppliedFixes applied;
  size_t fresh_from = 0;
  auto rewritten = run_all_rules(pipeline, std::move(source), &applied, &fresh_from);
  if (!rewritten.ok()) return Unexpected{std::move(rewritten).error()};
  // Read from `applied` before either return below empties it.
  FiredSet fired = fired_rules(applied);
  SourceContext result = std::move(rewritten).value();
  // Lints run on the rewritten text, so their positions fit the model returned with them, unlike
  // those of `check_source`, which refer to the text as read.
  std::vector<Diagnostic> lints = collect_lint_diagnostics(pipeline.rules(), result);
  if (kept != nullptr) {
    *kept = std::move(applied);
    return PassOutcome{std::move(result), std::move(lints), std::move(fired), fresh_from};
  }
  return PassOutcome{std::move(result), joined_findings(applied, std::move(lints)), std::move(fired),
                     fresh_from};
}

std::vector<Diagnostic> joined_findings(AppliedFixes& applied, std::vector<Diagnostic> lints) {
  std::vector<Diagnostic> findings;
  findings.reserve(applied.size() + lints.size());
  applied.move_into(findings);
  findings.insert(findings.end(), std::make_move_iterator(lints.begin()),
                  std::make_move_iterator(lints.end()));
  return findings;
}

std::vector<rules::RuleId> collect_rule_ids(std::span<const std::unique_ptr<const Rule>> rules) {
  std::vector<rules::RuleId> ids;
  ids.reserve(rules.size());
  for (const auto& rule : rules) ids.push_back(rule->id());
  return ids;
}

}  // namespace velin::pipeline
