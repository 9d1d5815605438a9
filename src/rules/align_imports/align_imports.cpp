/*
 * Lets the shared import collector walk the module body and record its runs in the walker, then
 * turns the recorded edits into fixes.
 */
#include "rules/align_imports/align_imports.h"

#include <utility>

#include "rule_primitives/aligner/collectors.h"

namespace velin::rules::align_imports {

std::vector<diagnostics::Fix> AlignImports::rewrite(const source::SourceContext& source) const {
  primitives::aligner::AlignWalker walker{
      .settings = settings().settings, .rule = RuleId::kAlignImports, .context = &source};
  primitives::aligner::collect_import_members(walker, source.module().body, settings().stranding);
  return primitives::aligner::take_fixes(walker);
}

}  // namespace velin::rules::align_imports
