/*
 * Lists function definitions by recursion: a statement is appended before its suites are searched,
 * which gives the pre-order, and every level appends to the same `out`.
 */
#include "primitives/walk/function_defs.h"

namespace velin::primitives::walk {

void collect_function_defs(std::vector<const syntax::StmtFunctionDef*>& out,
                           syntax::List<syntax::Stmt*> body) {
  for (const syntax::Stmt* statement : body) {
    if (statement->is<syntax::StmtFunctionDef>()) out.push_back(&statement->as<syntax::StmtFunctionDef>());
    syntax::for_each_suite(*statement,
                           [&](syntax::List<syntax::Stmt*> suite) { collect_function_defs(out, suite); });
  }
}

}  // namespace velin::primitives::walk
