#include "rule_primitives/reserve/measure.h"

#include <algorithm>
#include <string>

#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/layout/opener.h"
#include "rule_primitives/one_row/one_row.h"
#include "source/context_queries.h"
#include "source/edit/edit_widths.h"
#include "source/lines.h"
#include "support/check.h"
#include "syntax/visitor.h"

namespace velin::primitives::reserve {
namespace {


/// The smallest opener width among the sub-expressions of the measured expression, in source
/// order; the replacement fields nested in a format specification are never entered.
class OpenerScan : public syntax::SourceOrderVisitor<OpenerScan> {
 public:
  OpenerScan(const ReservationMeasurer& measurer, uint32_t start, uint32_t end)
      : measurer_(measurer), start_(start), end_(end) {}

  bool found = false;
  uint64_t width = 0;

  void visit_expr(const syntax::Expr& expr) {
    offer(layout::opener_width(measurer_.context, measurer_.one_row, expr, start_, start_, end_));
    walk_expr(expr);
  }
  void visit_fstring_element(const syntax::InterpolatedElement& element) {
    if (element.kind == syntax::ElementKind::kInterpolation) visit_expr(*element.expression);
  }
  void offer(std::optional<uint64_t> r) {
    if (!r) return;
    width = found ? std::min(width, *r) : *r;
    found = true;
  }

 private:
  const ReservationMeasurer& measurer_;
  uint32_t start_;
  uint32_t end_;
};

/// The one-row width of a call written across lines, or none.
std::optional<uint64_t> joined_call_width(const ReservationMeasurer& m, const syntax::ExprCall& call,
                                          uint32_t start, uint32_t end) {
  const source::SourceContext& ctx = m.context;
  const syntax::Arguments& arguments = call.arguments;
  if (arguments.range.start < start || arguments.range.end > end) return std::nullopt;
  if (holds_break(ctx.text().substr(start, arguments.range.start - start))) return std::nullopt;
  if (!source::multiline_beyond_delimiters(ctx, arguments.range)) return std::nullopt;
  if (call_keywords::keywordable_call(m.one_row.rejoin, ctx, call)) return std::nullopt;
  const std::optional<std::string> row = one_row::arguments_one_row({m.one_row, ctx}, arguments);
  if (!row) return std::nullopt;
  const future_layout::FutureLayout future = m.future();
  const uint64_t joined = edit::width_less_removed(
      future.rendered_width(*row, arguments.range.start, arguments.range.end, m.one_row.rewrites.edits()),
      one_row::removed_from_written_arguments(ctx, arguments, m.forecast.edits(),
                                              m.one_row.rewrites.edits()));
  return future.row_width(start, arguments.range.start) + joined;
}

/// The measured row of a bracketed expression other than a call written across lines ([start,
/// end), its parenthesized range) with its reflowable opener `opener` columns wide, given its
/// one-row form `one` for the rest of its line (`tail` columns).
NodeWidth joined_bracket_width(const ReservationMeasurer& m, uint32_t start, uint32_t end, uint64_t tail,
                               const edit::SpanText& one, uint64_t opener, uint64_t base) {
  const uint64_t row = m.future().rendered_width(one.text(), start, end, m.one_row.rewrites.edits());
  return NodeWidth{.width = tail + row + base, .opener = opener + base, .opener_inside = false};
}

}  // namespace

std::optional<NodeWidth> measure_node_width(const ReservationMeasurer& m, const syntax::Expr& expr,
                                            source::ParenParent parent, uint64_t base) {
  const source::SourceContext& ctx = m.context;
  const std::string_view text = ctx.text();
  const syntax::TextRange span = source::parenthesized_range(ctx, expr, parent);
  const uint32_t start = span.start;
  const uint32_t end = span.end;
  const uint32_t line_end = source::line_end(text, end);
  VELIN_CHECK(start <= end && end <= line_end, "assertion failed: start.raw <= end.raw");
  const bool multiline = holds_break(span.slice(text));
  const std::optional<uint64_t> own = layout::opener_width(ctx, m.one_row, expr, start, start, end);
  uint64_t opener = 0;
  bool inside = false;
  if (multiline) {
    if (!own) return std::nullopt;
    opener = *own;
  } else {
    OpenerScan scan(m, start, end);
    scan.offer(own);
    scan.walk_expr(expr);
    if (!scan.found) return std::nullopt;
    opener = scan.width;
    inside = !(own && *own == scan.width);
  }
  const future_layout::FutureLayout future = m.future();
  const uint64_t tail = future.code_width(end, line_end);
  uint64_t row = 0;
  if (!multiline) {
    row = future.row_width(start, end);
  } else if (expr.is<syntax::ExprCall>()) {
    const std::optional<uint64_t> joined = joined_call_width(m, expr.as<syntax::ExprCall>(), start, end);
    if (!joined) return std::nullopt;
    row = *joined;
  } else {
    const std::optional<edit::SpanText> one =
        one_row::multiline_bracket_fits(m.one_row, ctx, expr, parent, 0, tail);
    if (!one) return std::nullopt;
    return joined_bracket_width(m, start, end, tail, *one, opener, base);
  }
  return NodeWidth{.width = tail + row + base, .opener = opener + base, .opener_inside = inside};
}

const syntax::Expr* assigned_value(const syntax::Stmt& statement) {
  switch (statement.kind) {
    case syntax::StmtKind::kTypeAlias: return statement.as<syntax::StmtTypeAlias>().value;
    case syntax::StmtKind::kAssign: return statement.as<syntax::StmtAssign>().value;
    case syntax::StmtKind::kAugAssign: return statement.as<syntax::StmtAugAssign>().value;
    case syntax::StmtKind::kAnnAssign: return statement.as<syntax::StmtAnnAssign>().value;
    default: return nullptr;
  }
}

bool value_spans_lines(const ReservationMeasurer& m, const syntax::Stmt& statement) {
  ValueMeasurement measured;
  return value_spans_lines(m, statement, measured);
}

bool value_spans_lines(const ReservationMeasurer& m, const syntax::Stmt& statement,
                       ValueMeasurement& measured) {
  const source::SourceContext& ctx = m.context;
  const syntax::Expr* value = assigned_value(statement);
  if (value == nullptr || !holds_break(value->range.slice(ctx.text()))) return false;
  const source::ParenParent parent = source::ParenParent::of(statement);
  if (value->is<syntax::ExprCall>()) {
    measured = {.taken = true, .at_zero = measure_node_width(m, *value, parent, 0)};
    return measured.at_zero.has_value();
  }
  // Any other value that spans lines is measured as `measure_node_width` does (its opener looked
  // up first, then its one-row form for the rest of its line), and has a width when it has both.
  // A display no rule explodes (one item) has no opener to measure, yet reflow-collections still
  // joins it when it fits: its statement then stands on one line. So the answer is whether the
  // form fits, asked once whatever the opener.
  const syntax::TextRange span = source::parenthesized_range(ctx, *value, parent);
  const std::optional<uint64_t> opener =
      layout::opener_width(ctx, m.one_row, *value, span.start, span.start, span.end);
  const uint32_t line_end = source::line_end(ctx.text(), span.end);
  const uint64_t tail = m.future().code_width(span.end, line_end);
  const std::optional<edit::SpanText> one =
      one_row::multiline_bracket_fits(m.one_row, ctx, *value, parent, 0, tail);
  measured = {.taken = true, .at_zero = std::nullopt};
  if (!one) return false;
  if (opener) measured.at_zero = joined_bracket_width(m, span.start, span.end, tail, *one, *opener, 0);
  return true;
}

}  // namespace velin::primitives::reserve
