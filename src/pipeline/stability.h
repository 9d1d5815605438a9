// The second run: checks that the rules leave their own output alone, and narrows an unstable
// output down to the smallest set of rules that reproduces it.
//
// A rule asked again over a pass's output is settled when it has nothing left to apply, when its
// edits overlap each other (the runner would drop them), or when every edit rewrites text to
// itself; otherwise it is unsettled. The rules asked are every rule that ran on a text the pass
// changed afterwards (the rules that ran on the output itself found nothing). An unsettled rule
// makes one more run of the pipeline over the output; only when that run changes it is the
// output unstable (rules whose changes undo each other within one run leave a fixed point).
//
// The reduction then looks for the fewest rules that reproduce it from the text the pass started
// from, each attempt a fresh pipeline of just that subset: each unsettled rule alone; then the
// rules that changed anything, together (else the whole pipeline, whose answer the pass has
// given); each unsettled rule of those with one other; then that set shrunk, dropping halves,
// then quarters, and so on, of what still reproduces. It makes at most `kReductionAttempts` runs,
// which together run at most twice as many rules as the pipeline holds (about the cost of two
// more passes), never runs a subset twice, and answers the smallest set it found.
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

/// The most pipeline runs one reduction makes.
inline constexpr uint32_t kReductionAttempts = 16;

/// The attempts a reduction may still make, and how many rules they may still run all together.
struct AttemptBudget {
  uint32_t remaining = kReductionAttempts;
  uint64_t rule_runs = UINT64_MAX;
};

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

/// None when another run of the pipeline leaves the pass's output `result` alone; else the replay
/// record of the unstable output. `start_text` is the text the pass started from; the rules at
/// `fresh_from` and after ran on `result` itself and are not asked again. Without `subsets`,
/// subset pipelines are built by the pipeline's own factory. `result` is consumed: once its rules
/// have been asked, its tree, tokens and analyses go before another run parses its text again,
/// so that the two runs of one file never hold two models at once.
std::optional<ReplayRecord> settle_check(const Pipeline& pipeline, const config::Config& config,
                                         std::string_view start_text, source::SourceContext result,
                                         const FiredSet& fired, size_t fresh_from);
std::optional<ReplayRecord> settle_check(const Pipeline& pipeline, const config::Config& config,
                                         const SubsetPipelines& subsets, std::string_view start_text,
                                         source::SourceContext result, const FiredSet& fired,
                                         size_t fresh_from);

/// None when `text` does not parse, or every rule leaves it alone, or a run over it gives `text`
/// again; else the replay record, with `first` the text of `first_pass`. `text` is read as a file
/// of the name and kind of `first_pass`.
std::optional<ReplayRecord> settle_check_text(const Pipeline& pipeline, const config::Config& config,
                                              std::string_view text, const source::SourceContext& first_pass);
std::optional<ReplayRecord> settle_check_text(const Pipeline& pipeline, const config::Config& config,
                                              const SubsetPipelines& subsets, std::string_view text,
                                              const source::SourceContext& first_pass);

/// The fewest rules found to reproduce the instability from `start_text`, read as a file named
/// `name` of `kind`, in pipeline order: an `unsettled` rule alone, else a subset of the rules that
/// `fired` or are unsettled; none when no subset smaller than the pipeline was found within the
/// budget.
std::optional<std::vector<rules::RuleId>> reduce_unstable_rules(
    std::span<const std::unique_ptr<const Rule>> rules, const SubsetPipelines& subsets,
    std::string_view start_text, std::string_view name, source::SourceKind kind,
    std::span<const rules::RuleId> unsettled, const FiredSet& fired);

/// Runs the subset's pipeline over a copy of `start` (the starting text parsed once) and asks
/// its rules again; `start` itself is left as it was.
SubsetSearch replay_subset(AttemptBudget& budget, const SubsetPipelines& subsets,
                           const source::SourceContext& start, std::vector<rules::RuleId> subset);

/// Asks the subset's pipeline whether its rules would still change `source` (nothing is run).
SubsetSearch subset_keeps_unsettled(AttemptBudget& budget, const SubsetPipelines& subsets,
                                    const source::SourceContext& source, std::vector<rules::RuleId> subset);

/// Moves the ids that `listed` contains before the others, keeping each group's order.
void sort_listed_first(std::vector<rules::RuleId>& ids, std::span<const rules::RuleId> listed);

/// The text another run of the pipeline makes of `source`, from its rule at `from` on (the rules
/// before it leave `source` alone); `source`'s own text when the run fails.
std::string second_run_text(const Pipeline& pipeline, const source::SourceContext& source, size_t from = 0);

/// The replay record of `source` (the first pass's output) with the reproducing `rules`.
ReplayRecord capture_replay(const Pipeline& pipeline, const config::Config& config,
                            const source::SourceContext& source, std::vector<rules::RuleId> rules);

/// `config`'s settings that differ from the defaults, as TOML text; empty when there are none.
std::string non_default_config_text(const config::Config& config);

}  // namespace velin::pipeline
