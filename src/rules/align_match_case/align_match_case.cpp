/*
 * Runs a MatchCaseWalk over the module body and moves each edit list it recorded into a fix of its
 * own, keeping the order in which they were recorded.
 */
#include "rules/align_match_case/align_match_case.h"

#include "rules/align_match_case/walk.h"
#include "source/source_context.h"

namespace velin::rules::align_match_case {

std::vector<diagnostics::Fix> AlignMatchCase::rewrite(const source::SourceContext& source) const {
  MatchCaseWalk walk(source, settings());
  walk.visit_body(source.module().body);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(walk.fixes().size());
  for (auto& edits : walk.fixes()) fixes.push_back(diagnostics::Fix{std::move(edits)});
  return fixes;
}

}  // namespace velin::rules::align_match_case
