#include "pipeline/runner.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "support/check.h"
#include "support/narrow.h"
#include "syntax/semantic.h"

namespace velin::pipeline {

namespace {

using source::SourceContext;

/// The flush rule: a pending member outside rule `index`'s batch peers forces the batch out.
bool must_flush_before(const Pipeline& pipeline, const Batch& batch, size_t index) {
  std::span<const uint32_t> peers = pipeline.batch_peers(index);
  return std::any_of(batch.members.begin(), batch.members.end(), [&](const BatchMember& member) {
    return !std::binary_search(peers.begin(), peers.end(), member.index);
  });
}

}  // namespace

void AppliedFixes::add(rules::RuleId rule, std::vector<diagnostics::Fix> fixes) {
  if (fixes.empty()) return;
  count_ += fixes.size();
  // A rule's list grew by doubling; it is kept until the run's end.
  fixes.shrink_to_fit();
  runs_.emplace_back(rule, std::move(fixes));
}

std::vector<rules::RuleId> AppliedFixes::rules() const {
  std::vector<rules::RuleId> ids;
  ids.reserve(runs_.size());
  for (const auto& run : runs_)
    ids.push_back(run.first);
  return ids;
}

void AppliedFixes::move_into(std::vector<diagnostics::Diagnostic>& out) {
  out.reserve(out.size() + count_);
  for (auto& [rule, fixes] : runs_)
    diagnostics::append_format_diagnostics(rule, std::move(fixes), out);
  runs_.clear();
  count_ = 0;
}

void FixSink::keep(rules::RuleId rule, std::vector<diagnostics::Fix> fixes) const {
  if (list_ != nullptr) {
    diagnostics::append_format_diagnostics(rule, std::move(fixes), *list_);
  } else if (applied_ != nullptr) {
    applied_->add(rule, std::move(fixes));
  }
}

SemanticCheck semantic_check_of(const Pipeline& pipeline, const SourceContext& source) {
  config::PythonVersion target = pipeline.target_version();
  syntax::SemanticInput input{source.module().body, source.text(), source.tokens()};
  syntax::SemanticOptions options{.major = target.major,
                                  .minor = target.minor,
                                  .ipython = source.source_kind() == source::SourceKind::kNotebook};
  return SemanticCheck{
      .enabled = !syntax::check_semantic_syntax(input, options).has_value(),
      .major = target.major,
      .minor = target.minor,
  };
}

Expected<SourceContext, PipelineError> run_rules(const Pipeline& pipeline, SourceContext source, FixSink sink,
                                                 size_t start, size_t end, size_t* fresh_from) {
  VELIN_CHECK(start <= end && end <= pipeline.size(), "invariant: rule range lies inside the pipeline");
  source.set_forecasters(pipeline.forecasters());
  // Whether the text as it came passes the semantic checks, asked when the first batch is
  // applied (before it, the model is still that text): a run that changes nothing, as on a
  // file already formatted, does not walk the whole tree for an answer it never reads.
  std::optional<SemanticCheck> check;
  Batch batch;
  // The rules from `fresh` on ran on the current text with nothing pending.
  size_t fresh = start;
  const FixUse use = sink.keeps_fixes() ? FixUse::kKept : FixUse::kEditsOnly;

  auto flush = [&](size_t next) -> std::optional<PipelineError> {
    if (!batch.empty()) {
      fresh = next;
      if (!check.has_value()) check = semantic_check_of(pipeline, source);
    }
    // An empty batch is given back as it came, without a look at the check.
    auto applied =
        apply_batch(std::exchange(batch, Batch{}), std::move(source), check.value_or(SemanticCheck{}));
    if (!applied.ok()) return std::move(applied).error();
    source = std::move(applied).value();
    // Nothing but the model points into its tree between batches.
    source.release_replaced_statements();
    return std::nullopt;
  };

  for (size_t h = start; h < end; ++h) {
    const Rule& rule = pipeline.rule(h);
    if (!batch.empty() && must_flush_before(pipeline, batch, h)) {
      if (auto error = flush(h)) return Unexpected{std::move(*error)};
    }
    std::optional<RuleEdits> edits = run_rule_for_batch(rule, source, use);
    if (!edits.has_value()) continue;
    if (overlaps_batch(batch, edits->edits)) {
      if (auto error = flush(h)) return Unexpected{std::move(*error)};
      edits = run_rule_for_batch(rule, source, use);
      if (!edits.has_value()) continue;
    }
    sink.keep(rule.id(), std::move(edits->fixes));
    add_to_batch(batch, to_u32(h), rule, std::move(edits->edits));
  }
  if (auto error = flush(end)) return Unexpected{std::move(*error)};
  if (fresh_from != nullptr) *fresh_from = fresh;
  return source;
}

}  // namespace velin::pipeline
