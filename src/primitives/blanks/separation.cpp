/*
 * Classifies a pair of neighbouring statements by a chain of early returns, so the order of the
 * tests decides which rule wins. The main guard is recognised from the syntax tree, and import
 * groups come from `import_group`.
 */
#include "primitives/blanks/separation.h"

#include <optional>

#include "primitives/imports/grouping.h"

namespace velin::primitives::blanks {

bool is_main_guard(const syntax::Stmt& statement) {
  if (!statement.is<syntax::StmtIf>()) return false;
  const syntax::Expr* test = statement.as<syntax::StmtIf>().test;
  if (test == nullptr || !test->is<syntax::ExprCompare>()) return false;
  const auto& compare = test->as<syntax::ExprCompare>();
  // Requiring a single operator rules out chained comparisons and means `comparators[0]` is the
  // whole right side.
  if (compare.ops.size() != 1 || compare.ops[0] != syntax::CmpOperator::kEq) return false;
  if (!compare.left->is<syntax::ExprName>() || compare.left->as<syntax::ExprName>().id.view() != "__name__") {
    return false;
  }
  const syntax::Expr* right = compare.comparators[0];
  if (!right->is<syntax::ExprStringLiteral>()) return false;
  const auto& literal = right->as<syntax::ExprStringLiteral>();
  return literal.parts.size() == 1 && literal.value.view() == "__main__";
}

bool is_definition(const syntax::Stmt& statement) {
  return statement.kind == syntax::StmtKind::kFunctionDef || statement.kind == syntax::StmtKind::kClassDef;
}

Separation statement_separation(const syntax::Stmt& previous, const syntax::Stmt& next,
                                std::span<const std::string> first_party, bool group_imports) {
  // Tested first so that a definition or an import after the guard still gets one blank line.
  if (is_main_guard(previous)) return {.exact = true, .blank_lines = 1};
  const std::optional<imports::ImportGroup> previous_group = imports::import_group(previous, first_party);
  if (previous_group) {
    if (const std::optional<imports::ImportGroup> next_group = imports::import_group(next, first_party)) {
      // Returns for import pairs even when no count is asked for; otherwise they would fall
      // through to the import rule below and be forced apart.
      return {.exact = group_imports && *previous_group != *next_group, .blank_lines = 1};
    }
  }
  if (is_definition(next) || is_definition(previous)) return {.exact = true, .blank_lines = 2};
  if (previous_group) return {.exact = true, .blank_lines = 1};
  return {.exact = false, .blank_lines = 2};
}

}  // namespace velin::primitives::blanks
