// The runnable form of one configuration and one rule selection.
//
// `build_pipeline` selects the rules (a non-empty `select` list replaces every `enabled` switch; an
// `ignore` entry always wins; ids match exactly, unknown ones match nothing), has the rule factory
// build each selected rule with its settings record derived from a private copy of the
// configuration in which every `enabled` holds that effective selection, and turns the registry's
// batch-peer lists into indexes of the selected rules. Nothing in a `Pipeline` refers back to the
// `Config` it came from. The program passes the factory of every rule (`rules::all::factory()`);
// a test may pass its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/python_version.h"
#include "rule_base/rule.h"

namespace velin::pipeline {

using rules::Rule;
using rules::RuleFactory;

/// The target version the parser's version-dependent syntax checks assume when none is configured.
inline constexpr config::PythonVersion kDefaultTargetVersion{3, 10};

class Pipeline {
 public:
  /// A pipeline of the given rule objects, in the order given (the runner's tests build pipelines
  /// of their own rules this way). Batch peers come from the registry rows of the rules' ids.
  static Pipeline from_rules(std::vector<std::unique_ptr<const Rule>> rules,
                             config::PythonVersion target_version = kDefaultTargetVersion,
                             RuleFactory factory = {});

  Pipeline(Pipeline&&) = default;
  Pipeline& operator=(Pipeline&&) = default;

  /// The selected rules in pipeline order.
  std::span<const std::unique_ptr<const Rule>> rules() const { return rules_; }
  size_t size() const { return rules_.size(); }
  const Rule& rule(size_t index) const { return *rules_.at(index); }

  /// For rule `index`: the indexes j < index, ascending, of the selected rules whose pending edits
  /// it may share an edit batch with.
  std::span<const uint32_t> batch_peers(size_t index) const { return batch_peers_.at(index); }

  /// The configured `target-version`, or 3.10 when none is configured.
  config::PythonVersion target_version() const { return target_version_; }

  /// The factory the rules were built with, for pipelines of a subset of them; empty for a
  /// pipeline of rules given one by one.
  const RuleFactory& factory() const { return factory_; }

  /// The forecasters every model this pipeline runs reads (the factory's; none for a pipeline
  /// of rules given one by one).
  const source::Forecasters& forecasters() const { return factory_.forecasters; }

 private:
  Pipeline() = default;

  std::vector<std::unique_ptr<const Rule>> rules_;
  std::vector<std::vector<uint32_t>> batch_peers_;
  config::PythonVersion target_version_ = kDefaultTargetVersion;
  RuleFactory factory_;
};

/// The pipeline of `config` under the rule selection `select` / `ignore` (rule id texts), its
/// rules built by `factory`.
[[nodiscard]] Pipeline build_pipeline(const config::Config& config, std::span<const std::string> select,
                                      std::span<const std::string> ignore, RuleFactory factory);

/// The pipeline of the rules `run` (registry order is restored), each built by `factory` from
/// `working` as given: whatever `enabled` says there decides the settings copies the rules hold,
/// not whether they run. `build_pipeline` is this over its effective selection.
[[nodiscard]] Pipeline pipeline_of_rules(const config::Config& working, std::span<const rules::RuleId> run,
                                   RuleFactory factory);

/// The working copy `build_pipeline` derives settings from: `config` with every rule's `enabled`
/// overwritten by whether the rule is selected.
config::Config effective_selection(const config::Config& config, std::span<const std::string> select,
                                   std::span<const std::string> ignore);

}  // namespace velin::pipeline
