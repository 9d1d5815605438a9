// The walk over statement bodies that the definition rules share: every statement of a body is
// examined, then the walk enters the body of a `def` or `class` and every suite of a compound
// statement (`statement_suites`), in source order. Expressions are never entered, so a
// statement that lives only inside an expression (none does in Python) is never met.
//
//   class A:              examine(class A), enter(class A),
//       def f(self):        examine(def f), enter(def f),
//           if x: pass        examine(if), enter(if), examine(pass), leave(if),
//                           leave(def f), leave(class A)
#pragma once

#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::source {

/// Calls `visitor.examine(stmt)` for each statement of `body`, then, around the statements of
/// each nested body the statement owns, `visitor.enter(stmt)` and `visitor.leave(stmt)` (once per
/// nested body: an `if` with an `else` is entered twice). Recursion follows the nesting of the
/// parsed tree, whose depth the parser bounds.
template <class Visitor>
void walk_bodies(Statements body, Visitor& visitor) {
  for (const syntax::Stmt* stmt : body) {
    visitor.examine(*stmt);
    auto descend = [&](Statements nested) {
      visitor.enter(*stmt);
      walk_bodies(nested, visitor);
      visitor.leave(*stmt);
    };
    if (stmt->is<syntax::StmtFunctionDef>()) {
      descend(statements_of(stmt->as<syntax::StmtFunctionDef>().body));
    } else if (stmt->is<syntax::StmtClassDef>()) {
      descend(statements_of(stmt->as<syntax::StmtClassDef>().body));
    } else {
      for (const Suite& suite : statement_suites(*stmt)) descend(suite.statements);
    }
  }
}

}  // namespace velin::source
