#include "rules/align_comparisons/align_comparisons.h"

#include <utility>

#include "primitives/aligner/collectors.h"

namespace velin::rules::align_comparisons {

std::vector<diagnostics::Fix> AlignComparisons::rewrite(const source::SourceContext& source) const {
  primitives::aligner::AlignWalker walker{
      .settings = settings().settings, .rule = RuleId::kAlignComparisons, .context = &source};
  primitives::aligner::collect_comparison_members(walker, source.module().body, settings().stranding);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(walker.fixes.size());
  for (auto& edits : walker.fixes) fixes.push_back(diagnostics::Fix{std::move(edits)});
  return fixes;
}

}  // namespace velin::rules::align_comparisons
