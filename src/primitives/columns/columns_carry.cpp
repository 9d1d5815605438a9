#include "primitives/columns/columns_carry.h"

#include <algorithm>
#include <utility>

#include "primitives/columns/range_index.h"
#include "source/reparse/edit_deltas.h"

namespace velin::primitives::columns {
namespace {

using source::reparse::Deltas;

/// The mappings of `source::reparse` for offsets met mostly in ascending order, as the entries
/// of one list of the analysis are: each marker count resumes from the count of the offset met
/// before it, a step or two instead of a search over every marker. Any order gives the same
/// answers.
class Mapper {
 public:
  explicit Mapper(Deltas deltas) : deltas_(deltas) {}

  /// `map_range_through_deltas`.
  std::optional<TextRange> range(TextRange range) {
    const size_t k = count(range.start, true, start_);
    if (k % 2 == 1) return std::nullopt;
    const size_t j = count(range.end, false, end_);
    if (j % 2 == 1) return std::nullopt;
    const uint32_t start = moved(range.start, k);
    const uint32_t end = moved(range.end, j);
    if (start > end) return std::nullopt;
    return TextRange(start, end);
  }

  /// `slide_range_checked`.
  std::optional<TextRange> slid(TextRange range) {
    const uint32_t start = moved(range.start, count(range.start, true, start_));
    const uint32_t end = moved(range.end, count(range.end, true, end_));
    if (start > end) return std::nullopt;
    return TextRange(start, end);
  }

  /// The markers at or before `x`.
  size_t at_or_before(uint32_t x) { return count(x, true, start_); }
  uint32_t moved(uint32_t x, size_t k) const { return k == 0 ? x : x + deltas_[k - 1].shift(); }

 private:
  // The markers at or before `x` (`inclusive`), or strictly before it, starting from `hint`.
  size_t count(uint32_t x, bool inclusive, size_t& hint) const {
    const size_t n = deltas_.size();
    const auto counted = [&](size_t i) {
      return inclusive ? deltas_[i].old_offset <= x : deltas_[i].old_offset < x;
    };
    size_t k = hint;
    if (k > n || (k > 0 && !counted(k - 1))) {
      k = inclusive ? source::reparse::markers_at_or_before(deltas_, x)
                    : source::reparse::markers_before(deltas_, x);
    } else {
      for (size_t steps = 0; k < n && counted(k); ++k) {
        if (++steps == 4) {
          const Deltas rest = deltas_.subspan(k);
          k += inclusive ? source::reparse::markers_at_or_before(rest, x)
                         : source::reparse::markers_before(rest, x);
          break;
        }
      }
    }
    hint = k;
    return k;
  }

  Deltas deltas_;
  size_t start_ = 0;
  size_t end_ = 0;
};

/// A scope range: the whole old text becomes the whole new text, anything else slides.
std::optional<TextRange> map_scope(Mapper& mapper, TextRange scope, uint32_t old_length,
                                   uint32_t new_length) {
  if (scope == TextRange(0, old_length)) return TextRange(0, new_length);
  return mapper.slid(scope);
}

bool strictly_overlaps(TextRange a, TextRange b) { return a.start < b.end && b.start < a.end; }

/// True when `statement` strictly overlaps one of `edited` (sorted by start, not overlapping).
bool touched(std::span<const TextRange> edited, const syntax::Stmt& statement) {
  auto it = std::partition_point(edited.begin(), edited.end(),
                                 [&](const TextRange& r) { return r.end <= statement.range.start; });
  return it != edited.end() && strictly_overlaps(*it, statement.range);
}

/// True when a carried fresh row of the block `scope` (`fresh_rows`: their ranges by suite)
/// strictly overlaps both statements.
bool run_straddles(const ScopedRangeIndex& fresh_rows, TextRange scope, const syntax::Stmt& a,
                   const syntax::Stmt& b) {
  const std::optional<RangeIndex> rows = fresh_rows.find(scope);
  return rows.has_value() &&
         rows->any_between(std::max(a.range.start, b.range.start), std::min(a.range.end, b.range.end));
}

/// True when one of `edited` (sorted by start, not overlapping) lies within [begin, end].
bool edited_within(std::span<const TextRange> edited, uint32_t begin, uint32_t end) {
  auto it =
      std::partition_point(edited.begin(), edited.end(), [&](const TextRange& r) { return r.start < begin; });
  return it != edited.end() && it->end <= end;
}

/// The statements of a block (disjoint, in source order) that the edited range `r` may touch,
/// as [first, end): from the statement before the first that ends at or after `r`'s start, to
/// the first that starts after `r`'s end. A statement `r` overlaps lies between those two; so
/// does one whose gap before it holds `r` (the statement before it ends at or before `r`'s
/// start, and it starts at or after `r`'s end), and the one before that.
std::pair<size_t, size_t> touch_candidates(source::Statements statements, TextRange r) {
  const auto lo = std::partition_point(statements.begin(), statements.end(),
                                       [&](const syntax::Stmt* s) { return s->range.end < r.start; });
  const auto hi = std::partition_point(lo, statements.end(),
                                       [&](const syntax::Stmt* s) { return s->range.start <= r.end; });
  const auto first = static_cast<size_t>(lo - statements.begin());
  const auto last = static_cast<size_t>(hi - statements.begin());
  return {first > 0 ? first - 1 : 0, std::min(last + 1, statements.size())};
}

/// `gap_start`: where the gap before the block's first statement starts (the end of the
/// statement's header or of the suite before it).
void remap_block(source::Statements statements, TextRange scope, uint32_t gap_start,
                 std::span<const TextRange> edited, const ScopedRangeIndex& rows, bool no_rows,
                 std::vector<RemeasureSpan>& out) {
  const size_t n = statements.size();
  // A range that lies between two statements holds only comments and blank lines (a reparse
  // window that lexed them anew): they may split or join a run, so it touches the statement on
  // either side of it.
  auto in_gap_before = [&](size_t t) {
    const uint32_t begin = t > 0 ? statements[t - 1]->range.end : gap_start;
    return edited_within(edited, begin, statements[t]->range.start);
  };
  auto is_touched = [&](size_t t) {
    return touched(edited, *statements[t]) || in_gap_before(t) || (t + 1 < n && in_gap_before(t + 1));
  };
  // Only the statements near an edited range can be touched (`touch_candidates`): the walk
  // jumps from one such stretch to the next instead of asking every statement of a long block.
  // A range that ends before the block's gap or starts after its last statement touches none.
  auto r = std::partition_point(edited.begin(), edited.end(),
                                [&](const TextRange& e) { return e.end < gap_start; });
  size_t stretch_end = 0;
  auto next_candidate = [&](size_t i) {
    while (i >= stretch_end) {
      if (i >= n || r == edited.end() || r->start > statements[n - 1]->range.end) return n;
      const auto [first, end] = touch_candidates(statements, *r++);
      stretch_end = end;
      i = std::max(i, first);
    }
    return i;
  };
  for (size_t i = next_candidate(0); i < n; i = next_candidate(i)) {
    if (!is_touched(i)) {
      ++i;
      continue;
    }
    size_t c = i + 1;
    while (c < n && is_touched(c))
      ++c;
    size_t j = i > 0 ? i - 1 : 0;
    if (!no_rows && i > 1) {
      while (j > 0 && run_straddles(rows, scope, *statements[j - 1], *statements[j])) --j;
    }
    size_t k = std::min(c, n - 1);
    if (!no_rows) {
      while (k + 1 < n && run_straddles(rows, scope, *statements[k], *statements[k + 1])) ++k;
    }
    out.push_back({scope, TextRange(statements[j]->range.start, statements[k]->range.end)});
    for (size_t t = i; t < c; ++t) {
      const syntax::Stmt& statement = *statements[t];
      // Lines lexed anew beside a statement leave its own blocks as they were.
      if (!touched(edited, statement)) continue;
      const uint32_t header = statement.range.start;
      if (statement.kind == syntax::StmtKind::kFunctionDef) {
        remap_block(source::statements_of(statement.as<syntax::StmtFunctionDef>().body), statement.range,
                    header, edited, rows, no_rows, out);
      } else if (statement.kind == syntax::StmtKind::kClassDef) {
        remap_block(source::statements_of(statement.as<syntax::StmtClassDef>().body), statement.range, header,
                    edited, rows, no_rows, out);
      } else {
        uint32_t suite_gap = header;
        for (const source::Suite& suite : source::statement_suites(statement)) {
          remap_block(suite.statements, statement.range, suite_gap, edited, rows, no_rows, out);
          if (!suite.statements.empty()) suite_gap = suite.statements.back()->range.end;
        }
      }
    }
    i = c;
  }
}

}  // namespace

std::vector<RemeasureSpan> remap_reservations_after_edit(source::Statements statements, TextRange scope,
                                                         std::span<const TextRange> edited,
                                                         std::span<const ReservedRow> rows) {
  ScopedRangeIndex fresh_rows;
  for (const ReservedRow& row : rows) {
    if (row.fresh) fresh_rows.add(row.suite, row.range);
  }
  fresh_rows.index();
  std::vector<RemeasureSpan> out;
  remap_block(statements, scope, scope.start, edited, fresh_rows, rows.empty(), out);
  return out;
}

std::optional<CarriedColumns> carry_columns(const ColumnsAnalysis& old, std::span<const RemeasureSpan> pairs,
                                            const source::WindowCarry& in) {
  const Deltas deltas = in.deltas;
  CarriedColumns carried;
  carried.analysis.buffer = old.buffer;
  constexpr uint32_t kDroppedRow = UINT32_MAX;
  std::vector<uint32_t> renumbered(old.rows.size(), kDroppedRow);
  ScopedRangeIndex remeasured;
  for (const RemeasureSpan& p : pairs) remeasured.add(p.scope, p.span);
  remeasured.index();
  const RangeIndex windows(in.old_windows);
  // Each list takes at most what the old one holds: reserved so, none grows by doubling beside
  // the old analysis it is carried from.
  carried.analysis.rows.reserve(old.rows.size());
  carried.analysis.slots.reserve(old.slots.size());
  carried.analysis.gap_shifts.reserve(old.gap_shifts.size());
  carried.remeasure.reserve(pairs.size());
  Mapper rows(deltas);
  Mapper suites(deltas);
  for (size_t i = 0; i < old.rows.size(); ++i) {
    const ReservedRow& row = old.rows[i];
    bool drop = false;
    if (row.fresh) {
      const std::optional<RangeIndex> spans = remeasured.find(row.suite);
      drop = spans.has_value() && spans->any_overlapping(row.range);
    } else {
      drop = windows.any_overlapping(row.suite);
    }
    if (drop) continue;
    std::optional<TextRange> range = rows.range(row.range);
    std::optional<TextRange> suite = map_scope(suites, row.suite, in.old_length, in.new_length);
    if (!range || !suite) return std::nullopt;
    renumbered[i] = static_cast<uint32_t>(carried.analysis.rows.size());
    carried.analysis.rows.push_back({*range, *suite, row.fresh, row.reordered});
  }
  Mapper slots(deltas);
  for (const ColumnSlot& slot : old.slots) {
    if (slot.row >= renumbered.size() || renumbered[slot.row] == kDroppedRow) continue;
    std::optional<TextRange> range = slots.range(slot.range);
    if (!range) return std::nullopt;
    carried.analysis.slots.push_back({slot.shift, renumbered[slot.row], *range});
  }
  Mapper gaps(deltas);
  Mapper lines(deltas);
  for (const GapShift& gap : old.gap_shifts) {
    if (gap.row >= renumbered.size() || renumbered[gap.row] == kDroppedRow) continue;
    std::optional<TextRange> range = gaps.range(gap.gap);
    const size_t line_markers = lines.at_or_before(gap.line_start);
    if (!range || line_markers % 2 != 0) return std::nullopt;
    carried.analysis.gap_shifts.push_back(
        {renumbered[gap.row], *range, lines.moved(gap.line_start, line_markers), gap.shift});
  }
  Mapper scopes(deltas);
  for (const RemeasureSpan& pair : pairs) {
    std::optional<TextRange> scope = map_scope(scopes, pair.scope, in.old_length, in.new_length);
    if (!scope) return std::nullopt;
    carried.remeasure.push_back({*scope, source::reparse::map_window_range(deltas, pair.span)});
  }
  carried.windows.assign(in.new_windows.begin(), in.new_windows.end());
  carried.old_windows.assign(in.old_windows.begin(), in.old_windows.end());
  return carried;
}

}  // namespace velin::primitives::columns
