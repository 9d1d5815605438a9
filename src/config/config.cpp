#include "config/config.h"

#include "support/check.h"

namespace velin::config {

uint64_t Config::code_budget() const {
  VELIN_CHECK(code_line_length.has_value(),
              "invariant: code-line-length is set (Config::default synthesizes Some(88))");
  return *code_line_length;
}

uint64_t Config::docstring_budget() const {
  VELIN_CHECK(docstring_line_length.has_value(),
              "invariant: docstring-line-length is set (Config::default synthesizes Some(76))");
  return *docstring_line_length;
}

uint64_t Config::structured_docstring_budget() const {
  return docstring_structured_policy == DocstringStructuredPolicy::kCodeLineLength
             ? code_budget()
             : docstring_budget();
}

uint64_t Config::import_budget() const {
  return import_line_length.limit ? *import_line_length.limit : code_budget();
}

bool RuleConfigs::enabled(rules::RuleId id) const {
  bool on = false;
  visit_one(*this, id, [&](const auto& table) { on = table.enabled; });
  return on;
}

void RuleConfigs::set_enabled(rules::RuleId id, bool on) {
  visit_one(*this, id, [&](auto& table) { table.enabled = on; });
}

}  // namespace velin::config
