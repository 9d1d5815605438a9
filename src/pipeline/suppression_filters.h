// Passing rule output through a file's suppression comments.
//
// The two-argument forms read the suppression map and line index from the source model; the
// forms with an explicit map serve replays and tests that supply their own.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"
#include "source/line_index.h"
#include "source/suppression/suppressions.h"

namespace velin::pipeline {

using rules::Rule;

/// Returns the file's line index, building it on first use. Called only when the file has at least
/// one ignore directive.
using LineIndexFn = std::function<const source::LineIndex&()>;

/// The fixes of `rule`'s rewrite of `source` that the suppressions allow, in the rule's order. A
/// fix without edits is dropped; a fix of which any edit `is_suppressed` for the rule is dropped
/// whole. When the map vetoes nothing, only the empty-fix test is made.
[[nodiscard]] std::vector<diagnostics::Fix> rewrite_outside_suppressions(
    const Rule& rule, const source::SourceContext& source, const suppression::Suppressions& suppressions);

/// `rewrite_outside_suppressions` under the model's own suppression map.
[[nodiscard]] std::vector<diagnostics::Fix> rewrite_outside_suppressions(const Rule& rule,
                                                                         const source::SourceContext& source);

/// `collect_lint_diagnostics` under the model's own suppression map and line index.
[[nodiscard]] std::vector<diagnostics::Diagnostic> collect_lint_diagnostics(
    std::span<const std::unique_ptr<const Rule>> rules, const source::SourceContext& source);

/// The fixes of `fixes` (of rule `rule`) that `rewrite_outside_suppressions` keeps.
[[nodiscard]] std::vector<diagnostics::Fix> fixes_outside_suppressions(
    rules::RuleId rule, std::vector<diagnostics::Fix> fixes, const suppression::Suppressions& suppressions);

/// The lint findings of `rules`, in slice order and each rule's order, that survive the
/// suppressions: a finding overlapping an off region, or starting on a line whose ignore
/// directive covers its rule, is dropped. Skips play no part.
[[nodiscard]] std::vector<diagnostics::Diagnostic> collect_lint_diagnostics(
    std::span<const std::unique_ptr<const Rule>> rules, const source::SourceContext& source,
    const suppression::Suppressions& suppressions, const LineIndexFn& line_index);

/// Appends the findings of `findings` that survive the suppressions to `sink`, in order.
void append_unsuppressed_findings(std::vector<diagnostics::Diagnostic> findings,
                                  const suppression::Suppressions& suppressions,
                                  const LineIndexFn& line_index, std::vector<diagnostics::Diagnostic>& sink);

}  // namespace velin::pipeline
