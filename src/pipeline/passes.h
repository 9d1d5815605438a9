// The three passes over one file.
//
// The diagnosis pass reports what every rule would change and what every lint rule finds in the
// unchanged text, applying nothing. The check pass also rewrites the text while still reporting
// against the text as read. The format pass rewrites the text, reports the fixes it applied and
// then lints the result. A file whose suppressions turn it off as a whole passes through every
// pass untouched.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "pipeline/batch.h"
#include "pipeline/pipeline.h"
#include "pipeline/runner.h"
#include "source/source_context.h"
#include "support/expected.h"

namespace velin::pipeline {

/// Orders rule ids by their text, bytewise.
struct RuleIdTextLess {
  bool operator()(rules::RuleId a, rules::RuleId b) const {
    return rules::rule_id_text(a) < rules::rule_id_text(b);
  }
};

/// The rules that produced at least one Format diagnostic in a rule run, in id-text order.
using FiredSet = std::set<rules::RuleId, RuleIdTextLess>;

/// The result of the diagnosis pass: the Format diagnostics rule by rule and fix by fix, then
/// the Lint diagnostics, all against the given text; and the position of the first rule that
/// produced a fix.
struct Diagnosis {
  std::vector<diagnostics::Diagnostic> diagnostics;
  std::optional<size_t> first_rewriting;
};

/// The result of the check and format passes.
struct PassOutcome {
  source::SourceContext source;  // the rewritten text's model (the given one when nothing changed)
  std::vector<diagnostics::Diagnostic> diagnostics;
  FiredSet fired;
  /// The pipeline position from which on every rule ran on the rewritten text and found nothing
  /// to change in it; a second run need ask only the rules before it.
  size_t fresh_from = 0;
};

/// What every rule would change in `source` and what the lint rules find, nothing applied.
[[nodiscard]] Diagnosis diagnose_source(std::span<const std::unique_ptr<const Rule>> rules,
                                        const source::SourceContext& source);

/// The diagnosis of `source` with the rewritten text: the rules run from the first one that
/// would change something. Fails when a batch fails.
[[nodiscard]] Expected<PassOutcome, PipelineError> check_source(const Pipeline& pipeline,
                                                                source::SourceContext source);

/// The rest of the check pass once `diagnosis` is `diagnose_source`'s of `source` (its forecasters
/// set from `pipeline`): the rules run from the first one that would change something.
/// `check_source` is the diagnosis followed by this, so a caller that has published the diagnosis
/// may rewrite later on the same model, its analyses already built.
[[nodiscard]] Expected<PassOutcome, PipelineError> rewrite_diagnosed(const Pipeline& pipeline,
                                                                     source::SourceContext source,
                                                                     Diagnosis diagnosis);

/// The rewritten text with the Format diagnostics of the applied fixes (in the order the rules
/// ran, each against the text its batch opened on), then the lint findings of the result.
/// With `kept`, the applied fixes go there instead and `diagnostics` holds the lint findings
/// alone, for `joined_findings` to join once the caller is done with the model: a large file's
/// fixes take much less room than their diagnostics while a stability check runs on the result.
[[nodiscard]] Expected<PassOutcome, PipelineError> format_source(const Pipeline& pipeline,
                                                                 source::SourceContext source,
                                                                 AppliedFixes* kept = nullptr);

/// One Format diagnostic per fix of `applied` (in the order the rules ran), then `lints`, in a
/// buffer of the exact size; `applied` is left empty.
std::vector<diagnostics::Diagnostic> joined_findings(AppliedFixes& applied,
                                                     std::vector<diagnostics::Diagnostic> lints);

/// The ids of `rules`, in slice order.
std::vector<rules::RuleId> collect_rule_ids(std::span<const std::unique_ptr<const Rule>> rules);

}  // namespace velin::pipeline
