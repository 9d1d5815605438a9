// What the unstable-output report shows of one file. The stability check builds it; the result
// cache stores it (the `replay` field of an entry, in this field order).
#pragma once

#include <string>
#include <vector>

#include "rule_registry/registry.h"

namespace velin::pipeline {

/// The replay of one unstable output: what was configured, what the passes made, which rules did it.
struct ReplayRecord {
  std::string config;                // the settings that differ from the defaults, as TOML; empty when none
  std::string first;                 // the first pass's output
  std::vector<rules::RuleId> rules;  // the rules that reproduce the instability
  std::string second;                // one more full run over `first`

  bool operator==(const ReplayRecord&) const = default;
};

}  // namespace velin::pipeline
