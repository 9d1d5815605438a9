// The function definitions of a statement list, at any depth of its compound statements, for
// the rules that judge signatures one function at a time.
#pragma once

#include <vector>

#include "syntax/ast.h"

namespace velin::primitives::walk {

/// Appends every `def` and `async def` of `body` to `out` in pre-order: a definition before the
/// ones nested in it, siblings in source order. Descends into the bodies of `def` and `class`,
/// `for`/`while` (body, `else`), `if` (every branch), `with`, `match` cases and `try` (body,
/// handlers, `else`, `finally`); expressions, and so lambdas, are not visited.
void collect_function_defs(std::vector<const syntax::StmtFunctionDef*>& out,
                           syntax::List<syntax::Stmt*> body);

}  // namespace velin::primitives::walk
