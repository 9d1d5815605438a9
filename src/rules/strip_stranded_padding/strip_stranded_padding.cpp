#include "rules/strip_stranded_padding/strip_stranded_padding.h"

#include <utility>

#include "primitives/padding/build_stranded.h"
#include "primitives/pending/pending_edits.h"

namespace velin::rules::strip_stranded_padding {

StripStrandedPadding::StripStrandedPadding(StripStrandedPaddingSettings settings) : RuleBase(std::move(settings)) {
  primitives::padding::install_build_stranded();
}

std::vector<diagnostics::Fix> StripStrandedPadding::rewrite(const source::SourceContext& source) const {
  auto stranded = primitives::pending::carried_stranded(source, settings().stranding);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(stranded->edits.size());
  for (const primitives::edit::Edit& e : stranded->edits) fixes.push_back(diagnostics::Fix{{e}});
  return fixes;
}

}  // namespace velin::rules::strip_stranded_padding
