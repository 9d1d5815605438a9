// Test rules for the runner, the passes and the second run: each computes its fixes from the
// text it is handed, so a rule run again on new text gives new edits.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "rule_base/rule.h"
#include "source/source_context.h"

namespace velin::pipeline::testing {

using diagnostics::Diagnostic;
using diagnostics::Edit;
using diagnostics::Fix;
using rules::RuleId;
using syntax::TextRange;

/// A rule whose rewrite and lint are functions of the text; every text it is handed is logged.
class TextRule final : public Rule {
 public:
  using RewriteFn = std::function<std::vector<Fix>(std::string_view)>;
  using LintFn = std::function<std::vector<Diagnostic>(std::string_view)>;

  TextRule(RuleId id, RewriteFn rewrite, LintFn lint = {}, std::vector<std::string>* seen = nullptr)
      : id_(id), rewrite_(std::move(rewrite)), lint_(std::move(lint)), seen_(seen) {}

  void describe_settings(std::string& sink, bool) const override { sink += "TextRule"; }
  std::vector<Fix> rewrite(const source::SourceContext& source) const override {
    if (seen_ != nullptr) seen_->emplace_back(source.text());
    return rewrite_ ? rewrite_(source.text()) : std::vector<Fix>{};
  }
  RuleId id() const override { return id_; }
  std::vector<Diagnostic> lint(const source::SourceContext& source) const override {
    return lint_ ? lint_(source.text()) : std::vector<Diagnostic>{};
  }

 private:
  RuleId id_;
  RewriteFn rewrite_;
  LintFn lint_;
  std::vector<std::string>* seen_;
};

/// One fix per occurrence of `needle`, replacing it with `replacement`.
inline TextRule::RewriteFn replace_all(std::string needle, std::string replacement) {
  return [needle = std::move(needle), replacement = std::move(replacement)](std::string_view text) {
    std::vector<Fix> fixes;
    for (size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
      auto start = static_cast<uint32_t>(at);
      fixes.push_back(Fix{{Edit::replacement(TextRange(start, start + static_cast<uint32_t>(needle.size())),
                                             replacement)}});
    }
    return fixes;
  };
}

/// The same fixes whatever the text.
inline TextRule::RewriteFn fixed(std::vector<Fix> fixes) {
  return [fixes = std::move(fixes)](std::string_view) { return fixes; };
}

/// One Lint finding of `id` per occurrence of `needle`.
inline TextRule::LintFn find_all(RuleId id, std::string needle) {
  return [id, needle = std::move(needle)](std::string_view text) {
    std::vector<Diagnostic> found;
    for (size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
      auto start = static_cast<uint32_t>(at);
      found.push_back(Diagnostic{.message = "found " + needle,
                                 .rule = id,
                                 .range = TextRange(start, start + static_cast<uint32_t>(needle.size())),
                                 .severity = diagnostics::Severity::kLint});
    }
    return found;
  };
}

/// A pipeline of the given rules, in order.
inline Pipeline pipeline_of(std::vector<std::unique_ptr<const Rule>> rules) {
  return Pipeline::from_rules(std::move(rules));
}

template <class... Rules>
Pipeline pipeline_of_rules(Rules... rules) {
  std::vector<std::unique_ptr<const Rule>> list;
  (list.push_back(std::make_unique<TextRule>(std::move(rules))), ...);
  return pipeline_of(std::move(list));
}

/// The model of `text` (which must parse) as a Python module.
inline source::SourceContext parsed(std::string text) {
  auto model = source::parse_source(std::move(text), "<source>", source::SourceKind::kPython, {});
  if (!model.ok()) {
    ADD_FAILURE() << "fixture does not parse: " << model.error().message;
    std::abort();
  }
  return std::move(model).value();
}

}  // namespace velin::pipeline::testing
