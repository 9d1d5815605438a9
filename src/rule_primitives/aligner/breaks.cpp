/*
 * Forecasts widths from the plan alone and renders nothing. `plan_breaks` takes its rows from
 * `segment_rows`, has `plan_columns` cut them into runs, then adds the run's gap to each breakable
 * row and tests the sum against the budget. `row_overflows` needs no runs: it works out one row's
 * padding from a column and shift given by the caller. The plan is read-only and no state is kept
 * between calls.
 */
#include "rule_primitives/aligner/breaks.h"

#include <span>

#include "support/check.h"

namespace velin::primitives::aligner {

std::vector<RowWidth> segment_rows(const BreakPlan& plan, size_t first, size_t last, bool break_last) {
  VELIN_CHECK(first <= last + 1, "segment_rows: segment starts after its end");
  VELIN_CHECK(last < plan.rows.size() && last < plan.break_rows.size(),
              "segment_rows: segment ends past the plan");
  std::vector<RowWidth> rows(plan.rows.begin() + static_cast<ptrdiff_t>(first),
                             plan.rows.begin() + static_cast<ptrdiff_t>(last) + 1);
  const BreakRow& tail = plan.break_rows[last];
  // The empty segment (first 2, last 1) passes both checks, and calling `back()` on it would be
  // undefined.
  if (break_last && tail.breakable && !rows.empty())
    rows.back() = RowWidth{.alternative = std::nullopt, .width = tail.broken};
  return rows;
}

std::optional<AlignmentScore> plan_breaks(const BreakPlan& plan, size_t first, size_t last, bool break_last) {
  std::vector<RowWidth> rows = segment_rows(plan, first, last, break_last);
  VELIN_CHECK(last < plan.members.size(), "plan_breaks: segment ends past the members");
  std::span<const AlignMember> members = std::span(plan.members).subspan(first, last + 1 - first);
  std::vector<ColumnRun> runs = plan_columns(members, rows, plan.settings);
  for (const ColumnRun& run : runs) {
    for (size_t i = run.first; i < run.end; ++i) {
      // Runs count from the start of the segment, so `first` is added to get back to plan indexes.
      const BreakRow& row = plan.break_rows[first + i];
      if (!row.breakable) continue;
      size_t padded = gap_spaces(members, run, i, plan.settings) + row.unbroken;
      bool over = padded > plan.line_length;
      bool is_last = first + i == last;
      // At budget 20 a last row padded to 26 passes only with `break_last`, one padded to 11 only
      // without it.
      if (break_last && is_last ? !over : over) return std::nullopt;
    }
  }
  return alignment_score(members, runs);
}

bool row_overflows(const BreakPlan& plan, size_t column, size_t shift, size_t index) {
  VELIN_CHECK(index < plan.break_rows.size() && index < plan.members.size(),
              "row_overflows: row past the plan");
  const BreakRow& row = plan.break_rows[index];
  if (!row.breakable) return false;
  const AlignMember& m = plan.members[index];
  bool buffer_only = index < plan.buffer_only.size() && plan.buffer_only[index];
  size_t target = column + shift + plan.settings.buffer;
  size_t own = m.shift + m.compact_width;
  // The widths are unsigned, so a row already past the target must get 0 rather than a wrapped
  // difference. With column 6, shift 6, buffer 1 and an own width of 6, the padding is 13 - 6 = 7.
  size_t padding = buffer_only ? plan.settings.buffer : (target > own ? target - own : 0);
  return row.unbroken + padding > plan.line_length;
}

}  // namespace velin::primitives::aligner
