#include "pipeline/suppression_filters.h"

#include <algorithm>

#include "source/source_context.h"

namespace velin::pipeline {

std::vector<diagnostics::Fix> fixes_outside_suppressions(rules::RuleId rule,
                                                         std::vector<diagnostics::Fix> fixes,
                                                         const suppression::Suppressions& suppressions) {
  const bool vetoes = !suppressions.vetoes_nothing();
  std::erase_if(fixes, [&](const diagnostics::Fix& fix) {
    if (fix.edits.empty()) return true;
    if (!vetoes) return false;
    return std::any_of(fix.edits.begin(), fix.edits.end(), [&](const diagnostics::Edit& edit) {
      return suppression::is_suppressed(suppressions, edit.range.start, edit.range.end, rule);
    });
  });
  return fixes;
}

std::vector<diagnostics::Fix> rewrite_outside_suppressions(const Rule& rule,
                                                           const source::SourceContext& source,
                                                           const suppression::Suppressions& suppressions) {
  return fixes_outside_suppressions(rule.id(), rule.rewrite(source), suppressions);
}

void append_unsuppressed_findings(std::vector<diagnostics::Diagnostic> findings,
                                  const suppression::Suppressions& suppressions,
                                  const LineIndexFn& line_index, std::vector<diagnostics::Diagnostic>& sink) {
  if (findings.empty()) return;
  if (suppressions.off_regions.empty() && suppressions.ignores.empty()) {
    std::move(findings.begin(), findings.end(), std::back_inserter(sink));
    return;
  }
  // The line index is built only when an ignore directive may need a finding's line.
  static const source::LineIndex kUnused = source::LineIndex::build("");
  const source::LineIndex& lines = suppressions.ignores.empty() ? kUnused : line_index();
  using Iter = std::vector<diagnostics::Diagnostic>::iterator;
  auto key = [](const diagnostics::Diagnostic& d) { return suppression::FindingKey{d.rule, d.range}; };
  suppression::UnsuppressedFindings<Iter, decltype(key)> stream{findings.begin(), findings.end(),
                                                                suppressions, lines, key};
  while (std::optional<Iter> next = suppression::unsuppressed_findings_next(stream))
    sink.push_back(std::move(**next));
}

std::vector<diagnostics::Diagnostic> collect_lint_diagnostics(
    std::span<const std::unique_ptr<const Rule>> rules, const source::SourceContext& source,
    const suppression::Suppressions& suppressions, const LineIndexFn& line_index) {
  std::vector<diagnostics::Diagnostic> out;
  for (const auto& rule : rules)
    append_unsuppressed_findings(rule->lint(source), suppressions, line_index, out);
  return out;
}

std::vector<diagnostics::Fix> rewrite_outside_suppressions(const Rule& rule,
                                                           const source::SourceContext& source) {
  return rewrite_outside_suppressions(rule, source, source.suppressions());
}

std::vector<diagnostics::Diagnostic> collect_lint_diagnostics(
    std::span<const std::unique_ptr<const Rule>> rules, const source::SourceContext& source) {
  return collect_lint_diagnostics(rules, source, source.suppressions(),
                                  [&]() -> const source::LineIndex& { return source.line_index(); });
}

}  // namespace velin::pipeline
