/*
 * Wraps each edit of the layout planner's whole-file plan in a fix of its own, keeping the
 * planner's order.
 */
#include "rules/reflow_calls/reflow_calls.h"

#include "layout/seating.h"

namespace velin::rules::reflow_calls {

std::vector<diagnostics::Fix> ReflowCalls::rewrite(const source::SourceContext& source) const {
  std::vector<primitives::edit::Edit> edits = layout::whole_file_call_reflows(settings(), source);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(edits.size());
  // `edits` is not read again, so its elements may be moved from.
  for (primitives::edit::Edit& edit : edits) fixes.push_back(diagnostics::Fix{{std::move(edit)}});
  return fixes;
}

}  // namespace velin::rules::reflow_calls
