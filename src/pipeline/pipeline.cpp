#include "pipeline/pipeline.h"

#include <algorithm>

#include "support/check.h"
#include "support/narrow.h"

namespace velin::pipeline {
namespace {

bool lists(std::span<const std::string> ids, std::string_view id) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& entry) { return entry == id; });
}

std::vector<std::vector<uint32_t>> batch_peer_indexes(std::span<const std::unique_ptr<const Rule>> rules) {
  std::vector<std::vector<uint32_t>> peers(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    std::span<const rules::RuleId> registered = rules::rule_row(rules[i]->id()).batch_peers;
    for (size_t j = 0; j < i; ++j) {
      if (std::find(registered.begin(), registered.end(), rules[j]->id()) != registered.end()) {
        peers[i].push_back(to_u32(j));
      }
    }
  }
  return peers;
}

}  // namespace

Pipeline Pipeline::from_rules(std::vector<std::unique_ptr<const Rule>> rules,
                              config::PythonVersion target_version, RuleFactory factory) {
  Pipeline pipeline;
  pipeline.factory_ = factory;
  pipeline.batch_peers_ = batch_peer_indexes(rules);
  pipeline.rules_ = std::move(rules);
  pipeline.target_version_ = target_version;
  return pipeline;
}

config::Config effective_selection(const config::Config& config, std::span<const std::string> select,
                                   std::span<const std::string> ignore) {
  config::Config working = config.clone();
  for (rules::RuleId id : rules::all_rule_ids()) {
    std::string_view text = rules::rule_id_text(id);
    bool chosen = select.empty() ? config.rules.enabled(id) : lists(select, text);
    working.rules.set_enabled(id, chosen && !lists(ignore, text));
  }
  return working;
}

Pipeline pipeline_of_rules(const config::Config& working, std::span<const rules::RuleId> run,
                           RuleFactory factory) {
  VELIN_CHECK(static_cast<bool>(factory), "invariant: a pipeline is built by a rule factory");
  std::vector<std::unique_ptr<const Rule>> rules;
  for (rules::RuleId id : rules::all_rule_ids()) {
    if (std::find(run.begin(), run.end(), id) == run.end()) continue;
    std::unique_ptr<const Rule> rule = factory(id, working);
    VELIN_CHECK(rule != nullptr && rule->id() == id,
                "invariant: the rule factory builds the rule it is asked for");
    rules.push_back(std::move(rule));
  }
  config::PythonVersion target = working.target_version.value_or(kDefaultTargetVersion);
  return Pipeline::from_rules(std::move(rules), target, factory);
}

Pipeline build_pipeline(const config::Config& config, std::span<const std::string> select,
                        std::span<const std::string> ignore, RuleFactory factory) {
  config::Config working = effective_selection(config, select, ignore);
  std::vector<rules::RuleId> run;
  for (rules::RuleId id : rules::all_rule_ids()) {
    if (working.rules.enabled(id)) run.push_back(id);
  }
  return pipeline_of_rules(working, run, factory);
}

}  // namespace velin::pipeline
