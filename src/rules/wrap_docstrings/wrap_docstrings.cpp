/*
 * Turns the docstring rewraps computed by the shared analysis into fixes.
 */
#include "rules/wrap_docstrings/wrap_docstrings.h"

#include "rule_primitives/rewrap/walk.h"

namespace velin::rules::wrap_docstrings {

std::vector<diagnostics::Fix> WrapDocstrings::rewrite(const source::SourceContext& source) const {
  const auto rewraps = primitives::rewrap::carried_rewraps(source, settings());
  std::vector<diagnostics::Fix> fixes;
  for (const primitives::rewrap::DocstringRewrap& rewrap : rewraps->rewraps) {
    // An entry without an edit is a docstring that stays as it is, so it yields no fix.
    if (rewrap.edit) fixes.push_back(diagnostics::Fix{{*rewrap.edit}});
  }
  return fixes;
}

}  // namespace velin::rules::wrap_docstrings
