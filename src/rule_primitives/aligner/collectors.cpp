/*
 * Turns import statements and multi-line `and`/`or` comparisons into alignment members, groups
 * neighbouring ones into runs and hands each run to `flush_aligned_run`. Two syntax visitors drive
 * this. The import one passes each statement list to `cut_statement_runs` with `import_row` as the
 * row test; the comparison one cuts its own runs over the operands of a boolean expression, using
 * `comparison_member`. Both work through the caller's `AlignWalker`, whose `context` must be set
 * before either entry point is called, since it is dereferenced without a test.
 */
#include "rule_primitives/aligner/collectors.h"

#include <utility>

#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/aligner/grouping.h"
#include "source/context_queries.h"
#include "syntax/suites.h"
#include "syntax/visitor.h"

namespace velin::primitives::aligner {
namespace {

using syntax::TokenKind;

bool on_one_line(std::string_view text, TextRange range) { return !holds_line_break(range.slice(text)); }

/// Visits every statement list, never an expression.
class ImportCollector : public syntax::SourceOrderVisitor<ImportCollector> {
 public:
  ImportCollector(AlignWalker& walker, const Stranding& stranding) : walker_(walker), stranding_(stranding) {}

  void visit_body(const syntax::List<syntax::Stmt*>& body) {
    const source::SourceContext& ctx = *walker_.context;
    // The runs of this list are written before the walk descends, and each nested body is cut on
    // its own, so a run never joins an outer statement to an inner one.
    cut_statement_runs(
        ctx, walker_.rule, body, [&](const syntax::Stmt& s) { return import_row(ctx, s, stranding_); },
        [&](Group&& run) { flush_aligned_run(walker_, run); });
    for (const syntax::Stmt* statement : body) visit_stmt(*statement);
  }
  // Python expressions cannot contain import statements, so these empty overrides shorten the walk
  // without losing a row.
  void visit_expr(const syntax::Expr&) {}
  void visit_pattern(const syntax::Pattern&) {}
  void visit_type_params(const syntax::TypeParams&) {}
  void visit_parameters(const syntax::Parameters&) {}
  void visit_arguments(const syntax::Arguments&) {}

 private:
  // Both references must outlive the visitor, which holds because it is a local of
  // `collect_import_members`.
  AlignWalker& walker_;
  const Stranding& stranding_;
};

/// The anchor token kind and operator width of a comparison operator.
std::pair<TokenKind, size_t> operator_anchor(syntax::CmpOperator op) {
  switch (op) {
    case syntax::CmpOperator::kEq: return {TokenKind::kEqEqual, 2};
    case syntax::CmpOperator::kNotEq: return {TokenKind::kNotEqual, 2};
    case syntax::CmpOperator::kLt: return {TokenKind::kLess, 1};
    case syntax::CmpOperator::kLtE: return {TokenKind::kLessEqual, 2};
    case syntax::CmpOperator::kGt: return {TokenKind::kGreater, 1};
    case syntax::CmpOperator::kGtE: return {TokenKind::kGreaterEqual, 2};
    case syntax::CmpOperator::kIs: return {TokenKind::kIs, 2};
    // The width covers both words and one space, 2 + 1 + 3 = 6, while the anchor is the first word
    // alone. `not in` is counted the same way.
    case syntax::CmpOperator::kIsNot: return {TokenKind::kIs, 6};
    case syntax::CmpOperator::kIn: return {TokenKind::kIn, 2};
    case syntax::CmpOperator::kNotIn: return {TokenKind::kNot, 6};
  }
  // Reached only for a value outside the listed enumerators; the switch has no default.
  return {TokenKind::kEqEqual, 2};
}

class ComparisonCollector : public syntax::SourceOrderVisitor<ComparisonCollector> {
 public:
  ComparisonCollector(AlignWalker& walker, const Stranding& stranding)
      : walker_(walker), stranding_(stranding) {}

  // A run is made of comparisons that an `and` or `or` spreads over rows: a statement holding no
  // comparison operator, or one without a suite written on one row, holds none.
  void visit_stmt(const syntax::Stmt& statement) {
    const source::SourceContext& ctx = *walker_.context;
    if (!source::token_summary(ctx).any(source::TokenMark::kComparison, statement.range.start,
                                        statement.range.end)) {
      return;
    }
    if (!syntax::has_suites(statement.kind) && on_one_line(ctx.text(), statement.range)) return;
    walk_stmt(statement);
  }

  void visit_expr(const syntax::Expr& expr) {
    // The expression is walked even after being collected, so a nested `or` gets runs of its own.
    // In the outer expression that `or` is an operand without a comparison and ends the run there.
    if (expr.kind == syntax::ExprKind::kBoolOp && interpolated_depth_ == 0)
      collect(expr.as<syntax::ExprBoolOp>());
    walk_counting_interpolations(*this, expr, interpolated_depth_);
  }

 private:
  void collect(const syntax::ExprBoolOp& boolop) {
    const source::SourceContext& ctx = *walker_.context;
    std::string_view text = ctx.text();
    if (on_one_line(text, boolop.range)) return;
    const auto& operands = boolop.values;
    auto shares_line = [&](size_t a, size_t b) {
      uint32_t end = operands[a]->range.end;
      uint32_t start = operands[b]->range.start;
      // Testing `end >= start` first keeps a reversed range from being built when there is no text
      // between the operands.
      return end >= start || on_one_line(text, TextRange(end, start));
    };
    Group open;
    bool previous_member = false;
    auto close = [&] {
      // Suppressed members stay in the group until it closes, so they still link their neighbours:
      // with the middle of three rows suppressed, the first and third remain one run. The group
      // may be empty afterwards, hence the test before flushing.
      retain_unsuppressed(ctx, open, walker_.rule);
      if (!open.empty()) flush_aligned_run(walker_, open);
      open.clear();
    };
    for (size_t i = 0; i < operands.size(); ++i) {
      std::optional<AlignMember> member = comparison_member(ctx, *operands[i], stranding_);
      bool shares = (i > 0 && shares_line(i - 1, i)) || (i + 1 < operands.size() && shares_line(i, i + 1));
      if (shares || !member) {
        close();
        // In `a == 1 and b == 2` followed by `and c == 3` on the next line, the first two are each
        // written as a run of one. `c` then opens a new run, because `previous_member` has been
        // reset.
        if (shares && member) {
          open.push_back(*member);
          close();
        }
        previous_member = false;
        continue;
      }
      // `previous_member` is true only from the second operand on, so it must be tested before `i
      // - 1` is used. A comparison spread over lines can still be the last member of a run, but
      // the next operand does not join it.
      bool joins = previous_member &&
                   source::on_following_line(ctx, operands[i - 1]->range.end, operands[i]->range.start) &&
                   on_one_line(text, operands[i - 1]->range);
      if (!joins) close();
      open.push_back(*member);
      previous_member = true;
    }
    // The loop closes a run only when a later operand ends it, so the last one is written here.
    close();
  }

  AlignWalker& walker_;
  const Stranding& stranding_;
  // A counter rather than a flag, because f-strings can nest and leaving the inner one must not
  // resume collection in the outer.
  size_t interpolated_depth_ = 0;
};

}  // namespace

std::optional<StatementRow> import_row(const source::SourceContext& ctx, const syntax::Stmt& statement,
                                       const Stranding& stranding) {
  std::string_view text = ctx.text();
  if (statement.kind == syntax::StmtKind::kImportFrom) {
    if (!on_one_line(text, statement.range)) return std::nullopt;
    const syntax::Token* keyword =
        first_token_within(ctx, statement.range.start, statement.range.end,
                           [](const syntax::Token& t) { return t.kind == TokenKind::kImport; });
    if (keyword == nullptr) return std::nullopt;
    // `from m import (a, b)`: the names in parentheses are not a row.
    const syntax::Token* opener =
        first_token_within(ctx, keyword->range.end, statement.range.end,
                           [](const syntax::Token& t) { return !syntax::is_trivia(t.kind); });
    if (opener != nullptr && opener->kind == TokenKind::kLpar) return std::nullopt;
    auto member =
        import_member(ctx, statement.range.start, statement.range.start, statement.range.end, stranding);
    if (!member) return std::nullopt;
    return StatementRow{.member = *member, .kind = kFromImportRow};
  }
  if (statement.kind == syntax::StmtKind::kImport) {
    const auto& names = statement.as<syntax::StmtImport>().names;
    // A plain import needs exactly one `as` to align at, so `import a as b, c as d` gives no row.
    if (names.size() != 1 || !names[0].asname.present() || !on_one_line(text, statement.range))
      return std::nullopt;
    auto member = token_member(ctx, names[0].name.range.start, names[0].name.range.end,
                               names[0].asname.range.start, TokenKind::kAs, stranding);
    if (!member) return std::nullopt;
    return StatementRow{.member = *member, .kind = kPlainImportRow};
  }
  return std::nullopt;
}

void collect_import_members(AlignWalker& walker, const syntax::List<syntax::Stmt*>& body,
                            const Stranding& stranding) {
  ImportCollector collector(walker, stranding);
  collector.visit_body(body);
}

std::optional<AlignMember> comparison_member(const source::SourceContext& ctx, const syntax::Expr& operand,
                                             const Stranding& stranding) {
  if (operand.kind != syntax::ExprKind::kCompare) return std::nullopt;
  const auto& compare = operand.as<syntax::ExprCompare>();
  if (compare.ops.empty() || compare.comparators.empty()) return std::nullopt;
  // Only the first operator of a chain counts: `a < b < c` is anchored at the first `<` with width
  // 1.
  auto [kind, width] = operator_anchor(compare.ops[0]);
  auto member = token_member(ctx, compare.range.start, compare.left->range.end,
                             compare.comparators[0]->range.start, kind, stranding);
  // The shift makes operators end together. For `a == 1` over `or bb < 2`, gaps of 5 and 2 put
  // both ends at column 8: 1 + 5 + 2 and 5 + 2 + 1.
  if (member) member->shift = width;
  return member;
}

void collect_comparison_members(AlignWalker& walker, const syntax::List<syntax::Stmt*>& body,
                                const Stranding& stranding) {
  ComparisonCollector collector(walker, stranding);
  collector.visit_body(body);
}

}  // namespace velin::primitives::aligner
