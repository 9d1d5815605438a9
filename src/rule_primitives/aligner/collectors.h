// The statement and expression collectors of align-imports and align-comparisons: which rows
// form a run, and the writer each run goes to.
//
//   from os import path                   one run of `import` keywords
//   from collections.abc import Mapping
//
//   if (
//       a == 1                            one run of comparison operators, each member's
//       and bb < 2                        operator width as its shift, so the operators end
//       and ccc not in s                  in one column
//   ):
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "rule_primitives/aligner/members.h"
#include "rule_primitives/aligner/statement_runs.h"
#include "rule_primitives/aligner/walker.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::aligner {

/// `visitor.walk_expr(expr)` with `depth` raised while inside an f-string or t-string, for the
/// collectors that leave everything inside one alone (a `{x=}` field prints its own text).
template <class Visitor>
void walk_counting_interpolations(Visitor& visitor, const syntax::Expr& expr, size_t& depth) {
  const bool interpolated =
      expr.kind == syntax::ExprKind::kFString || expr.kind == syntax::ExprKind::kTString;
  depth += interpolated ? 1 : 0;
  visitor.walk_expr(expr);
  depth -= interpolated ? 1 : 0;
}

/// The kinds of import row; a change of kind closes a run.
inline constexpr uint8_t kFromImportRow = 1;
inline constexpr uint8_t kPlainImportRow = 2;

/// The row of a one-line import: `from m import a, b` at its `import` keyword, `import m as n`
/// (one name with an alias) at its `as`. Nothing for every other statement, for imports written
/// over several lines or in parentheses, and for plain imports of several names or none aliased.
std::optional<StatementRow> import_row(const source::SourceContext& ctx, const syntax::Stmt& statement,
                                       const Stranding& stranding);

/// Writes every run of import rows of `body` and of the statement bodies nested in it (never
/// expressions) with `flush_aligned_run`.
void collect_import_members(AlignWalker& walker, const syntax::List<syntax::Stmt*>& body,
                            const Stranding& stranding);

/// The member of a comparison operand of an `and`/`or`: anchored at the first token of its first
/// operator (`is` of `is not`, `not` of `not in`), with the operator's width as `shift`. Nothing
/// for any other expression, or when the operator is not on the comparison's first line.
std::optional<AlignMember> comparison_member(const source::SourceContext& ctx, const syntax::Expr& operand,
                                             const Stranding& stranding);

/// Writes, with `flush_aligned_run`, the comparison runs of every `and`/`or` written over several
/// lines in `body` (every expression of every statement, nested bodies included): operands that
/// share a line stand alone, an operand without a comparison ends the run, and an operand joins
/// when it starts on the line after the previous one, which lies on one line. Members on
/// suppressed lines are removed without splitting a run. Nothing inside f-strings and t-strings is
/// collected (a `{x=}` field prints its own text).
void collect_comparison_members(AlignWalker& walker, const syntax::List<syntax::Stmt*>& body,
                                const Stranding& stranding);

}  // namespace velin::primitives::aligner
