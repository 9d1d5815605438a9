// Cutting a statement list into the runs the align rules line up: members of statements on
// directly following lines of one body.
//
//   x = 1            one run: `x` and `longer`
//   longer = 2
//   y = f(           a multi-line statement may end a run as its last row, never continue one
//         1)
//   z = 3            a new run starts here
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/aligner/members.h"
#include "rule_registry/registry.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::aligner {

/// The row one statement gives a run: its member, and a kind that must equal the kind of the
/// run's previous member for the row to join it (collectors with one kind of row leave it 0).
struct StatementRow {
  AlignMember member;
  uint8_t kind = 0;
};

/// Cuts `body` into runs and hands each non-empty run to `hand_over(Group&&)`, in order.
/// `row_of(const syntax::Stmt&)` gives a statement's `std::optional<StatementRow>`.
///
/// A statement without a row closes the open run. A statement with a row whose line (the full
/// line holding its start) is suppressed for `rule` is dropped without closing the run. Any other
/// row joins the open run when the previous statement of the list lies on one line, ended on the
/// line directly before this one's start, and carried a row (or was a dropped, suppressed one
/// inside the run) of the same kind; otherwise it starts a new run. So a blank line, a comment
/// line, a statement after `;` and any statement after a multi-line one start a new run, while a
/// multi-line statement may end one.
template <class RowOf, class HandOver>
void cut_statement_runs(const source::SourceContext& ctx, rules::RuleId rule,
                        const syntax::List<syntax::Stmt*>& body, RowOf&& row_of, HandOver&& hand_over) {
  std::string_view text = ctx.text();
  Group open;
  uint8_t open_kind = 0;
  // Whether the previous statement of the list carried a row (or was a dropped, suppressed one
  // inside the run). Whether that statement spans lines is asked only when this one has a row
  // that could join it: most rows follow a statement without one.
  bool after_row = false;
  auto close = [&] {
    if (!open.empty()) hand_over(std::move(open));
    open.clear();
  };
  const syntax::Stmt* previous = nullptr;
  for (const syntax::Stmt* statement : body) {
    const syntax::Stmt* before = std::exchange(previous, statement);
    std::optional<StatementRow> row = row_of(*statement);
    if (!row) {
      close();
      after_row = false;
      continue;
    }
    if (line_suppressed(ctx, statement->range.start, rule)) continue;
    // Contiguity is asked last: most rows start a run after a row-less statement.
    bool joins = after_row && !open.empty() && row->kind == open_kind && before != nullptr &&
                 !holds_line_break(before->range.slice(text)) &&
                 source::holds_one_line_break(text, before->range.end, statement->range.start);
    if (!joins) close();
    open.push_back(std::move(row->member));
    open_kind = row->kind;
    after_row = true;
  }
  close();
}

}  // namespace velin::primitives::aligner
