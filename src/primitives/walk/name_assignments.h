// The module-level assignments of single plain names, as the naming lints and the constant
// banding read them: `x = v` and `x: T = v` / `x: T`, found at module level and in the bodies of
// module-level compound statements, never inside `def` or `class`.
//
//   LIMIT = 10           -> (LIMIT, 10)
//   a = b = 1            -> nothing (two targets)
//   if TYPE_CHECKING: …  -> nothing from the whole statement, its `elif`/`else` included
#pragma once

#include <vector>

#include "syntax/ast.h"

namespace velin::primitives::walk {

/// One assignment of one plain name.
struct NameAssignment {
  const syntax::Stmt* statement = nullptr;  // an Assign with one target, or an AnnAssign
  const syntax::ExprName* target = nullptr;
  const syntax::Expr* value = nullptr;  // null for an annotated name without a value
};

/// The name assignments of `body` in source order: Assign statements with exactly one target
/// that is a plain name and AnnAssign statements whose target is a plain name, descending into
/// `for`/`while` (body, `else`), `if` (body, each `elif`/`else`), `with`, `match` cases and `try`
/// (body, handlers, `else`, `finally`); never into `def` or `class`, and never into an `if`
/// whose test is the name or an attribute `TYPE_CHECKING`.
std::vector<NameAssignment> collect_name_assignments(syntax::List<syntax::Stmt*> body);

/// True for the name `TYPE_CHECKING` or an attribute of that name (`typing.TYPE_CHECKING`).
bool is_type_checking_test(const syntax::Expr& test);

}  // namespace velin::primitives::walk
