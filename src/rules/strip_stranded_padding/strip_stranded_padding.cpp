/*
 * Turns the shared "stranded" analysis into fixes and registers the function that builds it. The
 * rule computes no edits of its own, so what it applies matches what other readers of the analysis
 * see.
 */
#include "rules/strip_stranded_padding/strip_stranded_padding.h"

#include "rule_primitives/padding_build/build_stranded.h"
#include "rule_primitives/pending/pending_edits.h"

namespace velin::rules::strip_stranded_padding {

std::vector<diagnostics::Fix> StripStrandedPadding::rewrite(const source::SourceContext& source) const {
  auto stranded = primitives::pending::carried_stranded(source, settings().stranding);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(stranded->edits.size());
  // Copies each edit, since the analysis is shared.
  for (const primitives::edit::Edit& e : stranded->edits) fixes.push_back(diagnostics::Fix{{e}});
  return fixes;
}

void add_forecasters(source::Forecasters& table) {
  table.with<primitives::pending::StrandedSlot>(&primitives::padding::build_stranded);
}

}  // namespace velin::rules::strip_stranded_padding
