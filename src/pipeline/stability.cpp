#include "pipeline/stability.h"

#include <algorithm>
#include <map>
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
  std::optional<RuleEdits> edits = rule_edits_sorted(rule, source, FixUse::kEditsOnly);
  if (!edits.has_value()) return false;
  for (size_t i = 1; i < edits->edits.size(); ++i) {
    if (primitives::edit::overlaps_predecessor(edits->edits[i - 1], edits->edits[i])) return false;
  }
  std::string_view text = source.text();
  return std::any_of(edits->edits.begin(), edits->edits.end(), [&](const Edit& edit) {
    return edit.content_text() != text.substr(edit.range.start, edit.range.end - edit.range.start);
  });
}

bool contains(std::span<const RuleId> ids, RuleId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The text parsed under the name and kind of the file it belongs to: a rule may answer by the
// file (a package `__init__` keeps the imports it re-exports), and a run again over the same
// text must see the same file, or it reports changes the real run would never make.
std::optional<SourceContext> parse_replay_text(std::string_view text, std::string_view name,
                                               source::SourceKind kind,
                                               const source::Forecasters& forecasters) {
  auto parsed = source::parse_source(std::string(text), name, kind, {});
  if (!parsed.ok()) return std::nullopt;
  parsed.value().set_forecasters(forecasters);
  return std::move(parsed).value();
}

/// A model of `source`'s text and a copy of its tree and tokens, for a run that changes it in
/// place: copying one parse is cheaper than parsing the same text for every attempt.
SourceContext copy_replay_source(const SourceContext& source) {
  source::SyntaxTree tree;
  syntax::Arena& arena = tree.arenas.emplace_back();
  tree.module = syntax::copy_tree(source.module(), arena);
  std::vector<syntax::Token> tokens(source.tokens().begin(), source.tokens().end());
  SourceContext copy =
      source::build_source_context(std::string(source.text()), source.name(), source.source_kind(), {},
                                   std::move(tree), std::move(tokens));
  copy.set_forecasters(source.forecasters());
  return copy;
}

/// The first `Found` of `attempt` over each id alone, then each pair in lexicographic order of
/// positions; none on `Stop` or when the pairs run out.
template <class Attempt>
std::optional<std::vector<RuleId>> search_singles_then_pairs(std::span<const RuleId> candidates,
                                                             Attempt attempt) {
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

/// The text a run of the pipeline from its rule at `from` on makes of `reparsed`; `first`, the
/// text it was parsed from, when that does not parse or the run fails.
std::string run_reparsed(const Pipeline& pipeline, std::string_view first,
                         Expected<SourceContext, syntax::ParseError> reparsed, size_t from) {
  if (!reparsed.ok()) return std::string(first);
  if (reparsed->suppressions().whole_file_off) return std::string(reparsed->text());
  auto run = run_rules(pipeline, std::move(reparsed).value(), nullptr, std::min(from, pipeline.size()),
                       pipeline.size());
  if (!run.ok()) return std::string(first);
  return std::string(run->text());
}

/// `second_run_text` of a model it consumes: the model's tree, tokens and analyses go before its
/// text is parsed again.
std::string consuming_second_run_text(const Pipeline& pipeline, SourceContext source, size_t from) {
  if (!source.cell_boundaries().empty()) return second_run_text(pipeline, source, from);
  const std::shared_ptr<const source::SourceFile> file = source.shared_file();
  const source::SourceKind kind = source.source_kind();
  const source::Forecasters forecasters = source.forecasters();
  { SourceContext released = std::move(source); }
  auto reparsed = source::parse_source(file->text, file->name, kind, {});
  if (reparsed.ok()) reparsed.value().set_forecasters(forecasters);
  return run_reparsed(pipeline, file->text, std::move(reparsed), from);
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

std::vector<RuleId> unsettled_rules(std::span<const std::unique_ptr<const Rule>> rules,
                                    const SourceContext& source) {
  std::vector<RuleId> unsettled;
  if (source.suppressions().whole_file_off) return unsettled;
  for (const auto& rule : rules) {
    trace_second("full", *rule);
    if (is_unsettled(*rule, source)) unsettled.push_back(rule->id());
  }
  return unsettled;
}

std::optional<ReplayRecord> settle_check(const Pipeline& pipeline, const config::Config& config,
                                         std::string_view start_text, SourceContext result,
                                         const FiredSet& fired, size_t fresh_from) {
  return settle_check(pipeline, config, subset_pipelines_of(config, pipeline.factory()), start_text,
                      std::move(result), fired, fresh_from);
}

std::optional<ReplayRecord> settle_check(const Pipeline& pipeline, const config::Config& config,
                                         const SubsetPipelines& subsets, std::string_view start_text,
                                         SourceContext result, const FiredSet& fired, size_t fresh_from) {
  if (result.suppressions().whole_file_off || pipeline.size() == 0) return std::nullopt;
  // The rules that ran on a text the pass changed afterwards, whether they fired or not.
  std::vector<RuleId> unsettled;
  std::optional<size_t> first_unsettled;
  for (size_t i = 0; i < std::min(fresh_from, pipeline.size()); ++i) {
    const Rule& rule = pipeline.rule(i);
    trace_second("narrowed", rule);
    if (!is_unsettled(rule, result)) continue;
    unsettled.push_back(rule.id());
    if (!first_unsettled) first_unsettled = i;
  }
  if (unsettled.empty()) return std::nullopt;
  // The output's file outlives its model, which the second run replaces.
  const std::shared_ptr<const source::SourceFile> output = result.shared_file();
  const bool notebook = !result.cell_boundaries().empty();
  const source::SourceKind kind = result.source_kind();
  std::string second = consuming_second_run_text(pipeline, std::move(result), *first_unsettled);
  if (second == output->text) return std::nullopt;
  std::vector<RuleId> reproducing;
  if (notebook) {
    reproducing = collect_rule_ids(pipeline.rules());
  } else {
    reproducing =
        reduce_unstable_rules(pipeline.rules(), subsets, start_text, output->name, kind, unsettled, fired)
            .value_or(collect_rule_ids(pipeline.rules()));
  }
  return ReplayRecord{.config = non_default_config_text(config),
                      .first = output->text,
                      .rules = std::move(reproducing),
                      .second = std::move(second)};
}

std::optional<ReplayRecord> settle_check_text(const Pipeline& pipeline, const config::Config& config,
                                              std::string_view text, const SourceContext& first_pass) {
  return settle_check_text(pipeline, config, subset_pipelines_of(config, pipeline.factory()), text,
                           first_pass);
}

std::optional<ReplayRecord> settle_check_text(const Pipeline& pipeline, const config::Config& config,
                                              const SubsetPipelines& subsets, std::string_view text,
                                              const SourceContext& first_pass) {
  std::optional<SourceContext> parsed =
      parse_replay_text(text, first_pass.name(), first_pass.source_kind(), first_pass.forecasters());
  if (!parsed.has_value()) return std::nullopt;
  std::vector<RuleId> unsettled = unsettled_rules(pipeline.rules(), *parsed);
  if (unsettled.empty()) return std::nullopt;
  // The text is the formatter's own output: unstable only when a run changes it.
  std::string second = second_run_text(pipeline, first_pass);
  if (first_pass.text() == text && second == text) return std::nullopt;
  std::vector<RuleId> reproducing;
  if (first_pass.cell_boundaries().empty()) {
    AttemptBudget budget;
    reproducing = search_singles_then_pairs(unsettled, [&](std::vector<RuleId> subset) {
                    return subset_keeps_unsettled(budget, subsets, *parsed, std::move(subset));
                  }).value_or(std::vector<RuleId>{});
  }
  if (reproducing.empty()) reproducing = collect_rule_ids(pipeline.rules());
  return ReplayRecord{.config = non_default_config_text(config),
                      .first = std::string(first_pass.text()),
                      .rules = std::move(reproducing),
                      .second = std::move(second)};
}

std::optional<std::vector<RuleId>> reduce_unstable_rules(std::span<const std::unique_ptr<const Rule>> rules,
                                                         const SubsetPipelines& subsets,
                                                         std::string_view start_text, std::string_view name,
                                                         source::SourceKind kind,
                                                         std::span<const RuleId> unsettled,
                                                         const FiredSet& fired) {
  // Only ever run by the subsets' pipelines, which hand it their forecasters.
  std::optional<SourceContext> start = parse_replay_text(start_text, name, kind, {});
  if (!start.has_value()) return std::nullopt;
  const std::vector<RuleId> everything = collect_rule_ids(rules);
  // Every rule that changed anything in the pass or would in the next one, in pipeline order.
  std::vector<RuleId> active;
  for (RuleId id : everything) {
    if (contains(unsettled, id) || fired.contains(id)) active.push_back(id);
  }
  AttemptBudget budget{.remaining = kReductionAttempts, .rule_runs = 2 * uint64_t{rules.size()}};
  // Subsets already run (in pipeline order), with their answer; the whole pipeline reproduces.
  std::map<std::vector<RuleId>, bool> known{{everything, true}};
  bool spent = false;
  const auto reproduces = [&](const std::vector<RuleId>& subset) {
    if (const auto at = known.find(subset); at != known.end()) return at->second;
    if (spent || budget.remaining == 0 || subset.size() > budget.rule_runs) {
      spent = true;
      return false;
    }
    budget.rule_runs -= subset.size();
    const bool found = replay_subset(budget, subsets, *start, subset).kind == SubsetSearch::Kind::kFound;
    known.emplace(subset, found);
    return found;
  };
  for (RuleId id : active) {
    if (!contains(unsettled, id)) continue;
    if (reproduces({id})) return std::vector<RuleId>{id};
    if (spent) return std::nullopt;
  }
  // The rules that changed anything, tried together first: when they reproduce it, every later
  // answer is a subset of them.
  std::vector<RuleId> set = reproduces(active) ? active : everything;
  // An unsettled rule with one other rule that changed something: the usual shape, one rule
  // writing what another would change again.
  for (RuleId id : active) {
    if (!contains(unsettled, id)) continue;
    for (RuleId other : active) {
      if (other == id || spent) continue;
      std::vector<RuleId> pair = other < id ? std::vector<RuleId>{other, id} : std::vector<RuleId>{id, other};
      if (reproduces(pair)) return pair;
    }
  }
  // Shrinks the reproducing set: drops one of n parts while the rest still reproduces, n doubling
  // while no part can go.
  for (size_t parts = 2; set.size() >= 2 && !spent;) {
    parts = std::min(parts, set.size());
    bool dropped = false;
    for (size_t k = 0; k < parts && !dropped && !spent; ++k) {
      const size_t from = k * set.size() / parts;
      const size_t to = (k + 1) * set.size() / parts;
      std::vector<RuleId> rest(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(from));
      rest.insert(rest.end(), set.begin() + static_cast<std::ptrdiff_t>(to), set.end());
      if (!rest.empty() && reproduces(rest)) {
        set = std::move(rest);
        parts = std::max<size_t>(parts - 1, 2);
        dropped = true;
      }
    }
    if (dropped) continue;
    if (parts >= set.size()) break;
    parts = std::min(parts * 2, set.size());
  }
  if (set.size() >= everything.size()) return std::nullopt;
  return set;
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

std::string second_run_text(const Pipeline& pipeline, const SourceContext& source, size_t from) {
  auto reparsed =
      source::reparse::reparse_whole(source, std::string(source.text()), source.cell_boundaries());
  return run_reparsed(pipeline, source.text(), std::move(reparsed), from);
}

ReplayRecord capture_replay(const Pipeline& pipeline, const config::Config& config,
                            const SourceContext& source, std::vector<RuleId> rules) {
  ReplayRecord record;
  record.config = non_default_config_text(config);
  record.first = std::string(source.text());
  record.rules = std::move(rules);
  record.second = second_run_text(pipeline, source);
  return record;
}

}  // namespace velin::pipeline
