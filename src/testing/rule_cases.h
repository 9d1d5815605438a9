// Golden cases run through the real pipeline: the runner every rule directory's
// `testdata/*.case` files go through.
//
// A case's `config` section is the `[tool.velin]` table (an unknown key fails the case) and its
// `path` chooses the kind of file (`.pyi` a stub; `.ipynb` a notebook, whose input and output
// are the notebook's JSON: its code cells run joined, and findings' lines count in the joined
// cells). The rules
// that run are the case's `select` section, as `--select` names them, or the runner's own rule
// when it has none; `default` runs the default pipeline. Selecting never rewrites the other
// rules' `enabled` switches: the configuration still decides which later rules the selected
// ones foresee (their settings copies), exactly as in a full run.
//
// The output is `format_source`'s text; the findings are `check_source`'s, against the input,
// one line each as `line:col rule-id: message` (1-based line, 1-based column in characters).
// Both passes must agree on the rewritten text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"
#include "source/source_context.h"
#include "support/result.h"
#include "testing/golden.h"

namespace velin::testing {

/// `line:col rule-id: message` of `finding` in `text`; the column counts characters from the
/// line start, a byte-order mark not counted.
std::string render_finding(const diagnostics::Diagnostic& finding, const source::SourceContext& source);

/// The output and findings of `text` under the case's path, config and selection; `rule` is the
/// id selected when the case has no `select` section. Fails on a configuration, selection or
/// text that is refused, and when a pass fails.
Result<GoldenRun> run_rule_case(const GoldenCase& c, std::string_view text, rules::RuleFactory factory,
                                std::string_view rule);

/// Golden hooks over `run_rule_case`, with the parse check of the case's kind of file.
GoldenHooks rule_case_hooks(rules::RuleFactory factory, std::string rule);

/// Every `*.case` file below `dir`, checked with `rule_case_hooks` (a missing directory holds
/// no case and fails).
void check_rule_cases(const std::filesystem::path& dir, rules::RuleFactory factory, std::string_view rule);

/// Registers one GoogleTest test per `*.case` file below `dir`, named `<suite>.<file stem>` (other
/// characters than letters and digits become `_`), each checked with `rule_case_hooks`, and
/// `<suite>.HoldsCases`, which fails when the directory holds none. Called before the tests run
/// (at static initialization), so one executable can carry the cases of many rule directories.
void register_rule_cases(const std::string& suite, std::string rule, const std::filesystem::path& dir,
                         rules::RuleFactory factory);

}  // namespace velin::testing
