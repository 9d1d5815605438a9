#include "rules/align_imports/align_imports.h"

#include <utility>

#include "primitives/aligner/collectors.h"

namespace velin::rules::align_imports {

std::vector<diagnostics::Fix> AlignImports::rewrite(const source::SourceContext& source) const {
  primitives::aligner::AlignWalker walker{
      .settings = settings().settings, .rule = RuleId::kAlignImports, .context = &source};
  primitives::aligner::collect_import_members(walker, source.module().body, settings().stranding);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(walker.fixes.size());
  for (auto& edits : walker.fixes) fixes.push_back(diagnostics::Fix{std::move(edits)});
  return fixes;
}

}  // namespace velin::rules::align_imports
