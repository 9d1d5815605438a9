/*
 * Hands the module body to the shared comparison collector, which fills the walker with the edits
 * of its runs, and returns what the walker gathered as fixes.
 */
#include "rules/align_comparisons/align_comparisons.h"

#include <utility>

#include "rule_primitives/aligner/collectors.h"

namespace velin::rules::align_comparisons {

std::vector<diagnostics::Fix> AlignComparisons::rewrite(const source::SourceContext& source) const {
  primitives::aligner::AlignWalker walker{
      .settings = settings().settings, .rule = RuleId::kAlignComparisons, .context = &source};
  primitives::aligner::collect_comparison_members(walker, source.module().body, settings().stranding);
  return primitives::aligner::take_fixes(walker);
}

}  // namespace velin::rules::align_comparisons
