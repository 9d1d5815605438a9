// The guard over the sum of reflow-parentheses' fixes: each fix was checked on its own, and
// together they must still leave the syntax tree as it was.
#pragma once

#include <span>

#include "diagnostics/diagnostic.h"
#include "source/source_context.h"

namespace velin::rules::reflow_parentheses {

/// True when the fixes' edits (not overlapping), applied together, leave the module's syntax tree
/// unchanged in its comparable form. The text outside the statements holding the edits is
/// unchanged and, as each of those statements is re-lexed from a logical line start to its own
/// end, reads as before: only the innermost statement holding each edit (one starting a logical
/// line, after the statement's first byte) is re-parsed, alone. The whole text is re-parsed when
/// some edit lies in no such statement, and for notebooks.
[[nodiscard]] bool fixes_preserve_tree(const source::SourceContext& ctx,
                                       std::span<const diagnostics::Fix> fixes);

}  // namespace velin::rules::reflow_parentheses
