// The rule runner: runs a contiguous range of a pipeline's rules over one file, in pipeline
// order, collecting their edits in batches.
//
// A rule joins the pending batch when every pending member is one of its batch peers and none of
// its edits overlaps a pending one; it then runs on the text the batch opened on. Otherwise the
// batch is applied first (one incremental reparse) and the rule runs on the new text. Every call
// ends by applying what is still pending.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "pipeline/batch.h"
#include "pipeline/pipeline.h"
#include "source/source_context.h"
#include "support/expected.h"

namespace velin::pipeline {

/// The fixes a run applied, rule by rule in the order the rules ran, before they become Format
/// diagnostics. A large file's run applies hundreds of thousands of fixes: kept as diagnostics
/// while it goes on, each would hold a copy of its rule's description, in a list that grows by
/// doubling, beside the model.
class AppliedFixes {
 public:
  /// Keeps the fixes one rule applied; a rule without fixes leaves nothing.
  void add(rules::RuleId rule, std::vector<diagnostics::Fix> fixes);
  /// How many fixes are kept.
  size_t size() const { return count_; }
  /// The rules with at least one fix, in the order they ran (a rule may come again).
  std::vector<rules::RuleId> rules() const;
  /// Appends one Format diagnostic per fix to `out`, in order (as `append_format_diagnostics`
  /// would have), and leaves this empty.
  void move_into(std::vector<diagnostics::Diagnostic>& out);

 private:
  std::vector<std::pair<rules::RuleId, std::vector<diagnostics::Fix>>> runs_;
  size_t count_ = 0;
};

/// Where a run puts the fixes it applies: nowhere, one Format diagnostic each in a list, or an
/// `AppliedFixes`. Implicit, so that a caller passes `nullptr`, a list or an `AppliedFixes`.
class FixSink {
 public:
  FixSink(std::nullptr_t) {}                                            // NOLINT(google-explicit-constructor)
  FixSink(std::vector<diagnostics::Diagnostic>* list) : list_(list) {}  // NOLINT(google-explicit-constructor)
  FixSink(AppliedFixes* applied) : applied_(applied) {}                 // NOLINT(google-explicit-constructor)

  /// Puts the fixes `rule` applied where this sink points.
  void keep(rules::RuleId rule, std::vector<diagnostics::Fix> fixes) const;
  /// Whether `keep` holds on to anything: a sink that points nowhere needs no fixes built.
  bool keeps_fixes() const { return list_ != nullptr || applied_ != nullptr; }

 private:
  std::vector<diagnostics::Diagnostic>* list_ = nullptr;
  AppliedFixes* applied_ = nullptr;
};

/// The semantic check of a run over `source`: enabled when the module has no semantic syntax
/// error for the pipeline's target version (the error itself is discarded).
SemanticCheck semantic_check_of(const Pipeline& pipeline, const source::SourceContext& source);

/// The model of the text that rules [start, end) of `pipeline` make of `source`, or the error of
/// the first batch that fails (later rules do not run). The `sink` keeps every applied fix, in
/// the order the rules ran; each refers to the text its batch opened on.
/// `start <= end <= pipeline.size()` is a caller invariant.
/// With `fresh_from`, the position from which on every rule of the range ran on the text the call
/// returns (`end` when the last rules' edits were still pending at the end): those rules found
/// nothing to change in it.
[[nodiscard]] Expected<source::SourceContext, PipelineError> run_rules(const Pipeline& pipeline,
                                                                       source::SourceContext source,
                                                                       FixSink sink, size_t start, size_t end,
                                                                       size_t* fresh_from = nullptr);

/// `run_rules` over every rule of the pipeline.
[[nodiscard]] inline Expected<source::SourceContext, PipelineError> run_all_rules(
    const Pipeline& pipeline, source::SourceContext source, FixSink sink, size_t* fresh_from = nullptr) {
  return run_rules(pipeline, std::move(source), sink, 0, pipeline.size(), fresh_from);
}

}  // namespace velin::pipeline
