// The interface every rule implements.
//
// A rule is an immutable value holding its settings record; it receives the file's source model
// for each call and returns its fixes or findings by value, so one rule object may serve any
// number of worker threads at once. `description` and `keeps_bindings` are answered from the
// registry, never written per rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "pipeline/debug_form.h"
#include "rules/registry/registry.h"

namespace velin::source {
class SourceContext;
}  // namespace velin::source

namespace velin::pipeline {

class Rule {
 public:
  virtual ~Rule() = default;

  /// Appends the rule's settings record in its debug form to `sink`: compact
  /// (`Name { field: value, … }`), or with `alternate` one field per line.
  virtual void describe_settings(std::string& sink, bool alternate) const = 0;

  /// The fixes the rule would apply to `source`. Rules that only lint return nothing.
  [[nodiscard]] virtual std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const {
    return {};
  }

  /// The rule's registry row.
  virtual rules::RuleId id() const = 0;

  /// The Lint findings of the rule in `source`. Rules that only rewrite return nothing.
  [[nodiscard]] virtual std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const {
    return {};
  }

  /// The registry's one-line description of the rule.
  std::string_view description() const { return rules::rule_row(id()).description; }

  /// Whether the rule's edits leave every name binding in place (the registry's column).
  bool keeps_bindings() const { return rules::rule_row(id()).keeps_bindings; }

  /// The rule id text (static lifetime).
  std::string_view id_text() const { return rules::rule_id_text(id()); }
};

/// A registered rule that is, for now, its settings record alone: its rewrite and lint find
/// nothing. The rule families replace these one by one.
template <rules::RuleId Id, class Settings>
class SettingsRule final : public Rule {
 public:
  explicit SettingsRule(Settings settings) : settings_(std::move(settings)) {}

  void describe_settings(std::string& sink, bool alternate) const override {
    sink += debug_string(settings_, alternate);
  }
  rules::RuleId id() const override { return Id; }

  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
};

}  // namespace velin::pipeline
