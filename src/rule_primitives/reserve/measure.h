// The width an assigned value's row will have once the reflow rules that run before the
// alignment rules have laid it out: joined onto one row, or broken at its first opening bracket.
//
//   x = f(a,            reflow-calls joins the call: width of "x = f(a, b)" plus the rest of
//         b)            the line; opener: the width of "x = f("
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "rule_base/settings.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "source/bracket_queries.h"
#include "source/edit/forecast.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::reserve {

/// What every measurement of one "columns" analysis borrows.
struct ReservationMeasurer {
  /// The record's one-row settings, with the module's function references as rejoin targets and
  /// the f-string conversions as rewrites.
  rules::OneRowSettings one_row;
  std::optional<rules::AlignSettings> colons;
  const edit::Forecast& forecast;
  const source::SourceContext& context;

  /// The layout rows are measured by: the pending edits of `forecast`, before the aligners pad
  /// any row (their columns are what the analysis plans).
  future_layout::FutureLayout future() const {
    return future_layout::FutureLayout::before_alignment(context, forecast.edits());
  }
};

/// The measured row of an expression; every width includes the caller's base.
struct NodeWidth {
  uint64_t width = 0;          // the row with the expression on one row and the rest of its line
  uint64_t opener = 0;         // up to and including its leftmost reflowable opening bracket
  bool opener_inside = false;  // that bracket belongs to a sub-expression

  bool operator==(const NodeWidth&) const = default;
};

/// The row `expr` (standing in `parent`) will have, `base` columns in; none when the expression
/// has no reflowable opener or no one-row form. A trailing comment is not counted.
std::optional<NodeWidth> measure_node_width(const ReservationMeasurer& measurer, const syntax::Expr& expr,
                                            source::ParenParent parent, uint64_t base);

/// The value of a type alias, an assignment, an augmented assignment or an annotated assignment
/// (null for any other statement and for an annotation without a value).
const syntax::Expr* assigned_value(const syntax::Stmt& statement);

/// True when the statement's value spans lines and `measure_node_width` answers for it.
bool value_spans_lines(const ReservationMeasurer& measurer, const syntax::Stmt& statement);

/// A measurement `value_spans_lines` took: `measure_node_width` of the value at base 0 (every
/// width of a measurement grows with its base, so it serves any base).
struct ValueMeasurement {
  bool taken = false;
  std::optional<NodeWidth> at_zero;
};

/// `value_spans_lines`, keeping in `measured` the measurement it took.
bool value_spans_lines(const ReservationMeasurer& measurer, const syntax::Stmt& statement,
                       ValueMeasurement& measured);

/// Whether `text` holds a line break.
inline bool holds_break(std::string_view text) { return source::holds_line_break(text); }

}  // namespace velin::primitives::reserve
