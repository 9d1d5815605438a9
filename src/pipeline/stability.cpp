#include "pipeline/stability.h"

#include <algorithm>
#include <utility>

#include "config/overrides.h"
#include "config/toml_value.h"
#include "pipeline/batch.h"
#include "pipeline/runner.h"
#include "source/reparse/splice.h"
#include "support/carry_trace.h"
#include "support/check.h"
#include "syntax/tree_copy.h"

namespace velin::pipeline {

namespace {

using rules::RuleId;
using source::SourceContext;

void trace_second(std::string_view mode, const Rule& rule) {
  if (carry_trace_enabled()) write_trace_line({"second", mode, rule.id_text()});
}

/// True when the rule, asked again over `source`, would still change it.
bool is_unsettled(const Rule& rule, const SourceContext& source) {
  std::optional<RuleEdits> edits = rule_edits_sorted(rule, source);
  if (!edits.has_value()) return false;
  for (size_t i = 1; i < edits->edits.size(); ++i) {
    if (primitives::edit::overlaps_predecessor(edits->edits[i - 1], edits->edits[i])) return false;
  }
  std::string_view text = source.text();
  return std::any_of(edits->edits.begin(), edits->edits.end(), [&](const Edit& edit) {
    return edit.content_text() != text.substr(edit.range.start, edit.range.end - edit.range.start);
  });
}

bool contains(std::span<const RuleId> ids, RuleId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The text parsed under the name and kind of the file it belongs to: a rule may answer by the
// file (a package `__init__` keeps the imports it re-exports), and a run again over the same
// text must see the same file, or it reports changes the real run would never make.
std::optional<SourceContext> parse_replay_text(std::string_view text, std::string_view name,
                                               source::SourceKind kind) {
  auto parsed = source::parse_source(std::string(text), name, kind, {});
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

/// A model of `source`'s text and a copy of its tree and tokens, for a run that changes it in
/// place: copying one parse is cheaper than parsing the same text for every attempt.
SourceContext copy_replay_source(const SourceContext& source) {
  source::SyntaxTree tree;
  syntax::Arena& arena = tree.arenas.emplace_back();
  tree.module = syntax::copy_tree(source.module(), arena);
  std::vector<syntax::Token> tokens(source.tokens().begin(), source.tokens().end());
  return source::build_source_context(std::string(source.text()), source.name(), source.source_kind(), {},
                                      std::move(tree), std::move(tokens));
}

/// The first `Found` of `attempt` over each id alone, then each pair in lexicographic order of
/// positions; none on `Stop` or when the pairs run out.
template <class Attempt>
std::optional<std::vector<RuleId>> search_singles_then_pairs(std::span<const RuleId> candidates, Attempt attempt) {
  for (RuleId id : candidates) {
    SubsetSearch answer = attempt(std::vector<RuleId>{id});
    if (answer.kind == SubsetSearch::Kind::kFound) return std::move(answer.subset);
    if (answer.kind == SubsetSearch::Kind::kStop) return std::nullopt;
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      SubsetSearch answer = attempt(std::vector<RuleId>{candidates[i], candidates[j]});
      if (answer.kind == SubsetSearch::Kind::kFound) return std::move(answer.subset);
      if (answer.kind == SubsetSearch::Kind::kStop) return std::nullopt;
    }
  }
  return std::nullopt;
}

SubsetSearch answer_attempt(AttemptBudget& budget, bool reproduced, std::vector<RuleId> subset) {
  if (reproduced) return SubsetSearch{SubsetSearch::Kind::kFound, std::move(subset)};
  return SubsetSearch{budget.remaining > 0 ? SubsetSearch::Kind::kContinue : SubsetSearch::Kind::kStop, {}};
}

void take_attempt(AttemptBudget& budget) {
  VELIN_CHECK(budget.remaining > 0, "invariant: a reduction attempt within its budget");
  --budget.remaining;
}

}  // namespace

SubsetPipelines subset_pipelines_of(const config::Config& config, RuleFactory factory) {
  return [&config, factory](std::span<const RuleId> subset) {
    std::vector<std::string> select;
    select.reserve(subset.size());
    for (RuleId id : subset) select.emplace_back(rules::rule_id_text(id));
    return build_pipeline(config, select, {}, factory);
  };
}

std::vector<RuleId> unsettled_rules(std::span<const std::unique_ptr<const Rule>> rules, const SourceContext& source) {
  std::vector<RuleId> unsettled;
  if (source.suppressions().whole_file_off) return unsettled;
  for (const auto& rule : rules) {
    trace_second("full", *rule);
    if (is_unsettled(*rule, source)) unsettled.push_back(rule->id());
  }
  return unsettled;
}

std::optional<ReplayRecord> settle_check(const Pipeline& pipeline, const config::Config& config,
                                         std::string_view start_text, const SourceContext& result,
                                         const FiredSet& fired) {
  return settle_check(pipeline, config, subset_pipelines_of(config, pipeline.factory()), start_text, result, fired);
}

std::optional<ReplayRecord> settle_check(const Pipeline& pipeline, const config::Config& config,
                                         const SubsetPipelines& subsets, std::string_view start_text,
                                         const SourceContext& result, const FiredSet& fired) {
  if (result.suppressions().whole_file_off || pipeline.size() == 0) return std::nullopt;
  std::vector<RuleId> unsettled;
  for (const auto& rule : pipeline.rules()) {
    if (!fired.contains(rule->id())) continue;
    trace_second("narrowed", *rule);
    if (is_unsettled(*rule, result)) unsettled.push_back(rule->id());
  }
  if (unsettled.empty()) return std::nullopt;
  std::vector<RuleId> reproducing;
  if (!result.cell_boundaries().empty()) {
    reproducing = collect_rule_ids(pipeline.rules());
  } else {
    reproducing = reduce_unstable_rules(pipeline.rules(), subsets, start_text, result.name(),
                                        result.source_kind(), unsettled)
                      .value_or(collect_rule_ids(pipeline.rules()));
  }
  return capture_replay(pipeline, config, result, std::move(reproducing));
}

std::optional<ReplayRecord> settle_check_text(const Pipeline& pipeline, const config::Config& config,
                                              std::string_view text, const SourceContext& first_pass) {
  return settle_check_text(pipeline, config, subset_pipelines_of(config, pipeline.factory()), text, first_pass);
}

std::optional<ReplayRecord> settle_check_text(const Pipeline& pipeline, const config::Config& config,
                                              const SubsetPipelines& subsets, std::string_view text,
                                              const SourceContext& first_pass) {
  std::optional<SourceContext> parsed = parse_replay_text(text, first_pass.name(), first_pass.source_kind());
  if (!parsed.has_value()) return std::nullopt;
  std::vector<RuleId> unsettled = unsettled_rules(pipeline.rules(), *parsed);
  if (unsettled.empty()) return std::nullopt;
  std::vector<RuleId> reproducing;
  if (first_pass.cell_boundaries().empty()) {
    AttemptBudget budget;
    reproducing = search_singles_then_pairs(unsettled, [&](std::vector<RuleId> subset) {
                    return subset_keeps_unsettled(budget, subsets, *parsed, std::move(subset));
                  }).value_or(std::vector<RuleId>{});
  }
  if (reproducing.empty()) reproducing = collect_rule_ids(pipeline.rules());
  return capture_replay(pipeline, config, first_pass, std::move(reproducing));
}

std::optional<std::vector<RuleId>> reduce_unstable_rules(std::span<const std::unique_ptr<const Rule>> rules,
                                                         const SubsetPipelines& subsets,
                                                         std::string_view start_text, std::string_view name,
                                                         source::SourceKind kind,
                                                         std::span<const RuleId> unsettled) {
  std::optional<SourceContext> start = parse_replay_text(start_text, name, kind);
  std::vector<RuleId> changing;
  if (start.has_value()) changing = unsettled_rules(rules, *start);
  std::vector<RuleId> candidates;
  for (const auto& rule : rules) {
    if (contains(changing, rule->id()) || contains(unsettled, rule->id())) candidates.push_back(rule->id());
  }
  sort_listed_first(candidates, unsettled);
  if (!start.has_value()) return std::nullopt;
  AttemptBudget budget;
  return search_singles_then_pairs(candidates, [&](std::vector<RuleId> subset) {
    return replay_subset(budget, subsets, *start, std::move(subset));
  });
}

SubsetSearch replay_subset(AttemptBudget& budget, const SubsetPipelines& subsets, const SourceContext& start,
                           std::vector<RuleId> subset) {
  take_attempt(budget);
  Pipeline pipeline = subsets(subset);
  bool reproduced = false;
  // Each attempt runs on its own copy of the start: the pipeline consumes the model it is given.
  if (!start.suppressions().whole_file_off) {
    auto run = run_all_rules(pipeline, copy_replay_source(start), nullptr);
    reproduced = run.ok() && !unsettled_rules(pipeline.rules(), *run).empty();
  }
  return answer_attempt(budget, reproduced, std::move(subset));
}

SubsetSearch subset_keeps_unsettled(AttemptBudget& budget, const SubsetPipelines& subsets,
                                    const SourceContext& source, std::vector<RuleId> subset) {
  take_attempt(budget);
  Pipeline pipeline = subsets(subset);
  bool reproduced = !unsettled_rules(pipeline.rules(), source).empty();
  return answer_attempt(budget, reproduced, std::move(subset));
}

void sort_listed_first(std::vector<RuleId>& ids, std::span<const RuleId> listed) {
  std::stable_partition(ids.begin(), ids.end(), [&](RuleId id) { return contains(listed, id); });
}

std::string non_default_config_text(const config::Config& config) {
  auto table = config.to_toml_table();
  VELIN_CHECK(table.ok(), "Config serializes");
  auto defaults = config::Config::defaults().to_toml_table();
  VELIN_CHECK(defaults.ok(), "Config serializes");
  config::drop_default_entries(*table, *defaults);
  if (table->empty()) return {};
  return config::write_toml_document(*table);
}

ReplayRecord capture_replay(const Pipeline& pipeline, const config::Config& config, const SourceContext& source,
                            std::vector<RuleId> rules) {
  ReplayRecord record;
  record.config = non_default_config_text(config);
  record.first = std::string(source.text());
  record.rules = std::move(rules);
  record.second = record.first;
  auto reparsed = source::reparse::reparse_whole(source, record.first, source.cell_boundaries());
  if (reparsed.ok()) {
    if (reparsed->suppressions().whole_file_off) {
      record.second = std::string(reparsed->text());
    } else if (auto run = run_all_rules(pipeline, std::move(reparsed).value(), nullptr); run.ok()) {
      record.second = std::string(run->text());
    }
  }
  return record;
}

}  // namespace velin::pipeline
