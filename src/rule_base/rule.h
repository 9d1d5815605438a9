// The interface every rule implements, and the base a rule class is written on.
//
// A rule is an immutable value holding its settings record; it receives the file's source model
// for each call and returns its fixes or findings by value, so one rule object may serve any
// number of worker threads at once. Its id, description, flags and settings form are answered
// from the registry and the record, never written per rule: a rule class derives from
// `RuleBase<Class, Id>` and writes only `rewrite()` and/or `lint()`.
//
//   class AlignEquals final : public RuleBase<AlignEquals, RuleId::kAlignEquals> {
//    public:
//     using RuleBase::RuleBase;
//     std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
//   };
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/config.h"
#include "diagnostics/diagnostic.h"
#include "rule_base/debug_form.h"
#include "rule_base/rule_settings.h"
#include "rule_base/settings_from_config.h"
#include "rule_registry/registry.h"
#include "source/forecasters.h"

namespace velin::source {
class SourceContext;
}  // namespace velin::source

namespace velin::rules {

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
  virtual RuleId id() const = 0;

  /// The Lint findings of the rule in `source`. Rules that only rewrite return nothing.
  [[nodiscard]] virtual std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const {
    return {};
  }

  /// The registry's one-line description of the rule.
  std::string_view description() const { return rule_row(id()).description; }

  /// Whether the rule's edits leave every name binding in place (the registry's column).
  bool keeps_bindings() const { return rule_row(id()).keeps_bindings; }

  /// The rule id text (static lifetime).
  std::string_view id_text() const { return rule_id_text(id()); }
};

/// What a pipeline's rules are built by: `make` builds the rule object of `id` holding its
/// settings derived from `working`, the configuration with every rule's `enabled` already set to
/// the rule selection; `forecasters` are the forecasts of the rules' output that the analyses
/// below the rules ask (source/forecasters.h), handed to every model the pipeline runs. The
/// program's factory is `rules::all::factory()`; a test may pass one of its own to
/// `build_pipeline`.
struct RuleFactory {
  using MakeRule = std::unique_ptr<const Rule> (*)(RuleId id, const config::Config& working);

  MakeRule make = nullptr;
  source::Forecasters forecasters;

  explicit operator bool() const { return make != nullptr; }
  std::unique_ptr<const Rule> operator()(RuleId id, const config::Config& working) const {
    return make(id, working);
  }
};

/// The base of a rule class: holds the settings record `Settings` (by default the registry row's
/// record) and answers `id()`, `describe_settings()` and the registry's facts, so the class
/// writes only `rewrite()` / `lint()` and the analyses they use.
///
/// `Derived::from_config(working)` builds the rule for the factory; a class whose record is not
/// derived by `settings_from_config<Id>` hides it with its own.
template <class Derived, RuleId Id, class Settings = RuleSettings<Id>>
class RuleBase : public Rule {
 public:
  using SettingsType = Settings;
  static constexpr RuleId kId = Id;

  explicit RuleBase(Settings settings) : settings_(std::move(settings)) {}

  void describe_settings(std::string& sink, bool alternate) const final {
    sink += debug_string(settings_, alternate);
  }
  RuleId id() const final { return Id; }

  const Settings& settings() const { return settings_; }

  /// The registry row of the class: description, flags, run-after and batch-peer lists.
  static const RuleRow& row() { return rule_row(Id); }

  /// The rule holding its record derived from the effective-selection copy `working`.
  static std::unique_ptr<const Rule> from_config(const config::Config& working) {
    static_assert(std::is_base_of_v<RuleBase, Derived>, "a rule class derives from RuleBase<itself, …>");
    return std::make_unique<Derived>(settings_from_config<Id>(working));
  }

 private:
  Settings settings_;
};

/// A registered rule whose family has not landed: its settings record alone, finding nothing.
/// The factory builds one for every registry row without a rule class of its own.
template <RuleId Id>
class PlaceholderRule final : public RuleBase<PlaceholderRule<Id>, Id> {
 public:
  using RuleBase<PlaceholderRule<Id>, Id>::RuleBase;
};

}  // namespace velin::rules
