/*
 * Gathers single-name assignments by recursing through statement suites into one shared vector, so
 * results come out in source order. The entries point into the syntax tree and are valid only
 * while it lives.
 */
#include "primitives/walk/name_assignments.h"

namespace velin::primitives::walk {
namespace {

using namespace syntax;

void collect(List<Stmt*> body, std::vector<NameAssignment>& out) {
  for (const Stmt* stmt : body) {
    switch (stmt->kind) {
      case StmtKind::kFunctionDef:
      case StmtKind::kClassDef: break;
      case StmtKind::kAssign: {
        const auto& assign = stmt->as<StmtAssign>();
        // `a.b = 1` and `a, b = 1, 2` each have one target, but it is not a name, so they are left
        // out.
        if (assign.targets.size() == 1 && assign.targets[0]->is<ExprName>()) {
          out.push_back({stmt, &assign.targets[0]->as<ExprName>(), assign.value});
        }
        break;
      }
      case StmtKind::kAnnAssign: {
        const auto& assign = stmt->as<StmtAnnAssign>();
        if (assign.target->is<ExprName>()) {
          out.push_back({stmt, &assign.target->as<ExprName>(), assign.value});
        }
        break;
      }
      case StmtKind::kIf:
        // Breaking before `for_each_suite` drops the `elif` and `else` suites together with the
        // first one.
        if (is_type_checking_test(*stmt->as<StmtIf>().test)) break;
        for_each_suite(*stmt, [&](List<Stmt*> suite) { collect(suite, out); });
        break;
      default: for_each_suite(*stmt, [&](List<Stmt*> suite) { collect(suite, out); }); break;
    }
  }
}

}  // namespace

bool is_type_checking_test(const Expr& test) {
  if (test.is<ExprName>()) return test.as<ExprName>().id.view() == "TYPE_CHECKING";
  if (test.is<ExprAttribute>()) return test.as<ExprAttribute>().attr.view() == "TYPE_CHECKING";
  return false;
}

std::vector<NameAssignment> collect_name_assignments(List<Stmt*> body) {
  std::vector<NameAssignment> out;
  collect(body, out);
  return out;
}

}  // namespace velin::primitives::walk
