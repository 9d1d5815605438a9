// The rule runner: runs a contiguous range of a pipeline's rules over one file, in pipeline
// order, collecting their edits in batches.
//
// A rule joins the pending batch when every pending member is one of its batch peers and none of
// its edits overlaps a pending one; it then runs on the text the batch opened on. Otherwise the
// batch is applied first (one incremental reparse) and the rule runs on the new text. Every call
// ends by applying what is still pending.
#pragma once

#include <cstddef>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "pipeline/batch.h"
#include "pipeline/pipeline.h"
#include "source/source_context.h"
#include "support/expected.h"

namespace velin::pipeline {

/// The semantic check of a run over `source`: enabled when the module has no semantic syntax
/// error for the pipeline's target version (the error itself is discarded).
SemanticCheck semantic_check_of(const Pipeline& pipeline, const source::SourceContext& source);

/// The model of the text that rules [start, end) of `pipeline` make of `source`, or the error of
/// the first batch that fails (later rules do not run). With a `sink`, one Format diagnostic per
/// applied fix is appended, in the order the rules ran; each refers to the text its batch opened
/// on. `start <= end <= pipeline.size()` is a caller invariant.
/// With `fresh_from`, the position from which on every rule of the range ran on the text the call
/// returns (`end` when the last rules' edits were still pending at the end): those rules found
/// nothing to change in it.
[[nodiscard]] Expected<source::SourceContext, PipelineError> run_rules(
    const Pipeline& pipeline, source::SourceContext source, std::vector<diagnostics::Diagnostic>* sink,
    size_t start, size_t end, size_t* fresh_from = nullptr);

/// `run_rules` over every rule of the pipeline.
[[nodiscard]] inline Expected<source::SourceContext, PipelineError> run_all_rules(
    const Pipeline& pipeline, source::SourceContext source, std::vector<diagnostics::Diagnostic>* sink,
    size_t* fresh_from = nullptr) {
  return run_rules(pipeline, std::move(source), sink, 0, pipeline.size(), fresh_from);
}

}  // namespace velin::pipeline
