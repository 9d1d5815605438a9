// The second run: checks that the rules leave their own output alone, and narrows an unstable
// output down to the smallest set of rules that reproduces it.
//
// A rule asked again over a pass's output is settled when it has nothing left to apply, when its
// edits overlap each other (the runner would drop them), or when every edit rewrites text to
// itself; otherwise it is unsettled and the file's output is unstable. The reduction then tries
// each candidate rule alone, then pairs, within a budget of 96 attempts, each attempt a fresh
// pipeline of just that subset run over the text the first pass started from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "pipeline/passes.h"
#include "pipeline/pipeline.h"
#include "pipeline/replay_record.h"
#include "source/source_context.h"

namespace velin::pipeline {

/// The attempts a reduction may still make; shared by its single-rule and pair attempts.
struct AttemptBudget {
  uint32_t remaining = 96;
};
inline constexpr uint32_t kReductionAttempts = 96;

/// One attempt's answer: reproduced (with the subset), not reproduced with attempts left, or not
/// reproduced with the budget spent.
struct SubsetSearch {
  enum class Kind : uint8_t { kFound, kContinue, kStop };
  Kind kind = Kind::kContinue;
  std::vector<rules::RuleId> subset;  // when found
};

/// Builds the pipeline that runs only `subset`. The default, `subset_pipelines_of(config, factory)`,
/// selects the subset from the configuration with no ignore list (and refers to `config`).
using SubsetPipelines = std::function<Pipeline(std::span<const rules::RuleId> subset)>;
SubsetPipelines subset_pipelines_of(const config::Config& config, RuleFactory factory);

/// The ids of the rules that would still change `source`, in slice order; nothing when the file
/// is off as a whole. Traces each rule asked with mode "full".
std::vector<rules::RuleId> unsettled_rules(std::span<const std::unique_ptr<const Rule>> rules,
                                           const source::SourceContext& source);

/// None when the rules that fired in the pass leave its output `result` alone; else the replay
/// record of the unstable output. `start_text` is the text the pass started from. Without
/// `subsets`, subset pipelines are built by the pipeline's own factory.
std::optional<ReplayRecord> settle_check(const Pipeline& pipeline, const config::Config& config,
                                         std::string_view start_text, const source::SourceContext& result,
                                         const FiredSet& fired);
std::optional<ReplayRecord> settle_check(const Pipeline& pipeline, const config::Config& config,
                                         const SubsetPipelines& subsets, std::string_view start_text,
                                         const source::SourceContext& result, const FiredSet& fired);

/// None when `text` does not parse or every rule leaves it alone; else the replay record, with
/// `first` the text of `first_pass`. `text` is read as a file of the name and kind of `first_pass`.
std::optional<ReplayRecord> settle_check_text(const Pipeline& pipeline, const config::Config& config,
                                              std::string_view text, const source::SourceContext& first_pass);
std::optional<ReplayRecord> settle_check_text(const Pipeline& pipeline, const config::Config& config,
                                              const SubsetPipelines& subsets, std::string_view text,
                                              const source::SourceContext& first_pass);

/// One rule, else a pair, that reproduces the instability from `start_text`, read as a file
/// named `name` of `kind`; none when the budget runs out or no subset does.
std::optional<std::vector<rules::RuleId>> reduce_unstable_rules(
    std::span<const std::unique_ptr<const Rule>> rules, const SubsetPipelines& subsets,
    std::string_view start_text, std::string_view name, source::SourceKind kind,
    std::span<const rules::RuleId> unsettled);

/// Runs the subset's pipeline over a copy of `start` (the starting text parsed once) and asks
/// its rules again; `start` itself is left as it was.
SubsetSearch replay_subset(AttemptBudget& budget, const SubsetPipelines& subsets, const source::SourceContext& start,
                           std::vector<rules::RuleId> subset);

/// Asks the subset's pipeline whether its rules would still change `source` (nothing is run).
SubsetSearch subset_keeps_unsettled(AttemptBudget& budget, const SubsetPipelines& subsets,
                                    const source::SourceContext& source, std::vector<rules::RuleId> subset);

/// Moves the ids that `listed` contains before the others, keeping each group's order.
void sort_listed_first(std::vector<rules::RuleId>& ids, std::span<const rules::RuleId> listed);

/// The replay record of `source` (the first pass's output) with the reproducing `rules`.
ReplayRecord capture_replay(const Pipeline& pipeline, const config::Config& config,
                            const source::SourceContext& source, std::vector<rules::RuleId> rules);

/// `config`'s settings that differ from the defaults, as TOML text; empty when there are none.
std::string non_default_config_text(const config::Config& config);

}  // namespace velin::pipeline
