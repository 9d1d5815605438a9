/*
 * Decides which neighbouring rows share an anchor column and how many spaces that costs each.
 * plan_columns cuts the members, in order, into consecutive runs bounded by the allowed spread of
 * widths and by the line length. The functions after it turn those runs into gaps, absolute
 * columns or a score, so they need the same members the plan was made from. Row widths are matched
 * to members by index, and a list shorter than the members leaves the rest untested for overflow.
 * Nothing is stored between calls.
 */
#include "rule_primitives/aligner/plan.h"

#include <algorithm>
#include <limits>

#include "support/check.h"

namespace velin::primitives::aligner {

namespace {

using Kind = config::MaxShift::Kind;

// Without a cap, the limit is the largest size_t, so the spread comparisons can't exceed it and
// need no separate case.
size_t spread_limit(const AlignSettings& settings) {
  if (settings.max_shift.kind == Kind::kCap) return static_cast<size_t>(settings.max_shift.cap);
  return std::numeric_limits<size_t>::max();
}

size_t largest_shift(std::span<const AlignMember> members) {
  size_t h = 0;
  for (const AlignMember& m : members) h = std::max(h, m.shift);
  return h;
}

// The optional is read unchecked, so members must not be empty. The callers pass a pair or a tail
// of at least two.
size_t spread(std::span<const AlignMember> members) {
  auto [lo, hi] = *row_width_minmax(members);
  return hi - lo;
}

// True when some member of `members` with a row overflows once padded to `target` (the target
// counts shift and compact width together).
bool any_overflows(std::span<const AlignMember> members, std::span<const RowWidth> rows, size_t target,
                   const AlignSettings& settings) {
  size_t tested = std::min(members.size(), rows.size());
  for (size_t i = 0; i < tested; ++i) {
    size_t own = members[i].shift + members[i].compact_width;
    // With target 10 and an own width of 7, the row is padded by 3. A member already past the
    // target gets 0, as the unsigned difference would wrap.
    size_t padding = target > own ? target - own : 0;
    if (row_overflows_budget(rows[i], padding, settings)) return true;
  }
  return false;
}

// The smallest target (shift and compact width together) at which member `m`'s row overflows:
// `row_overflows_budget` grows with the padding (each of its three conditions only turns true as
// the padding grows), so the row overflows exactly at targets from this one up; 0 when it
// overflows already unpadded.
size_t overflow_target(const AlignMember& m, const RowWidth& row, const AlignSettings& settings) {
  // The caller must have checked that a cap is set. The arithmetic is signed because a row wider
  // than the budget makes the difference below negative.
  const auto budget = static_cast<int64_t>(settings.cap->line_length);
  const auto buffer = static_cast<int64_t>(settings.buffer);
  const auto fit_buffer = static_cast<int64_t>(settings.strip_singleton ? 0 : settings.buffer);
  // The smallest padding that pushes a width past the budget. With budget 88, width 80 and buffer
  // 2 it is 7: 80 + 7 + 2 is 89, while 6 gives exactly 88 and still fits.
  auto past_from = [&](size_t width) {
    return std::max<int64_t>(0, budget + 1 - static_cast<int64_t>(width) - buffer);
  };
  int64_t padding = past_from(row.width);
  // Overflow needs the row and its alternative both to be past the budget, so the later of the two
  // thresholds counts.
  if (row.alternative) padding = std::max(padding, past_from(*row.alternative));
  // A row too wide on its own doesn't count as overflowing at padding 0, so its threshold is at
  // least 1.
  if (static_cast<int64_t>(row.width) + fit_buffer > budget) padding = std::max<int64_t>(padding, 1);
  VELIN_DCHECK(row_overflows_budget(row, static_cast<size_t>(padding), settings) &&
                   (padding == 0 || !row_overflows_budget(row, static_cast<size_t>(padding) - 1, settings)),
               "invariant: the overflow threshold is the first overflowing padding");
  // Zero makes every target reach the threshold, so such a row can't share a run with a neighbour
  // that is tested.
  return padding == 0 ? 0 : m.shift + m.compact_width + static_cast<size_t>(padding);
}

}  // namespace

bool row_overflows_budget(const RowWidth& row, size_t padding, const AlignSettings& settings) {
  if (!settings.cap) return false;
  size_t budget = settings.cap->line_length;
  size_t buffer = settings.buffer;
  // With strip_singleton, a row left alone gets no buffer, so whether it fits unpadded is judged
  // without one.
  size_t fit_buffer = settings.strip_singleton ? 0 : buffer;
  bool past = row.width + padding + buffer > budget;
  bool alternative_past = !row.alternative || *row.alternative + padding + buffer > budget;
  // A row that is too wide even alone isn't made worse by padding 0 and so doesn't block. With
  // budget 88 and width 90, padding 0 passes and padding 1 overflows.
  bool blocks = padding > 0 || row.width + fit_buffer <= budget;
  return past && alternative_past && blocks;
}

std::optional<std::pair<size_t, size_t>> row_width_minmax(std::span<const AlignMember> members) {
  if (members.empty()) return std::nullopt;
  size_t lo = members[0].compact_width;
  size_t hi = lo;
  for (const AlignMember& m : members.subspan(1)) {
    lo = std::min(lo, m.compact_width);
    hi = std::max(hi, m.compact_width);
  }
  return std::pair{lo, hi};
}

bool run_fits(std::span<const AlignMember> members, std::span<const RowWidth> rows,
              const AlignSettings& settings, size_t column) {
  if (!settings.cap) return true;
  // The column covers compact widths only, so the largest shift is added to get a target
  // comparable with each member's shift plus compact width.
  return !any_overflows(members, rows, column + largest_shift(members), settings);
}

// Works greedily from the left: a run grows until the next member would exceed the spread limit or
// overflow a row, and then a new run starts. With compact widths 1, 2, 10, 11, a shift cap of 4
// and no line cap, 10 would raise the spread to 9, so the runs are [0, 2) at column 2 and [2, 4)
// at column 11.
std::vector<ColumnRun> plan_columns(std::span<const AlignMember> members, std::span<const RowWidth> rows,
                                    const AlignSettings& settings) {
  std::vector<ColumnRun> runs;
  size_t n = members.size();
  if (settings.max_shift.kind == Kind::kNoShift) {
    runs.reserve(n);
    // Each member is its own run at its own width, so its gap comes down to the buffer alone.
    for (size_t i = 0; i < n; ++i) runs.push_back({i, i + 1, members[i].compact_width});
    return runs;
  }
  size_t limit = spread_limit(settings);
  // Must come before the loop, which reads members[j] at once.
  if (n == 0) return runs;
  auto column_of = [&](size_t from, size_t end) {
    return row_width_minmax(members.subspan(from, end - from))->second;
  };
  // The smallest overflow target of the members [j, k) with rows: member k may join only while
  // the run's new target stays below it.
  auto threshold_of = [&](size_t i) {
    // The largest size_t stands for no threshold, so a member without a row or a cap never lowers
    // the run's minimum.
    return settings.cap && i < rows.size() ? overflow_target(members[i], rows[i], settings)
                                           : std::numeric_limits<size_t>::max();
  };
  size_t j = 0;
  size_t k = 1;
  for (;;) {
    // Grow [j, k) while member k may join; the run's extremes grow with it.
    size_t lo = members[j].compact_width;
    size_t hi = lo;
    size_t shift = members[j].shift;
    size_t threshold = threshold_of(j);
    // Rebuilds the run's state from its present members. After a head is released, [j, k) still
    // holds several of them, and the old extremes could include the departed head.
    for (size_t i = j + 1; i < k; ++i) {
      lo = std::min(lo, members[i].compact_width);
      hi = std::max(hi, members[i].compact_width);
      shift = std::max(shift, members[i].shift);
      threshold = std::min(threshold, threshold_of(i));
    }
    for (; k < n; ++k) {
      const AlignMember& next = members[k];
      // The new values are kept apart until both tests pass, so a rejected member leaves the run's
      // state as it was.
      size_t next_lo = std::min(lo, next.compact_width);
      size_t next_hi = std::max(hi, next.compact_width);
      if (next_hi - next_lo > limit) break;
      size_t next_shift = std::max(shift, next.shift);
      size_t next_threshold = std::min(threshold, threshold_of(k));
      // Comparing with one minimum replaces retesting each row. With budget 20 and buffer 1, a row
      // 15 wide whose code is 3 overflows from padding 5, so its threshold is 8: a neighbour of
      // width 7 may join, one of width 8 may not.
      if (settings.cap && k < rows.size() && next_shift + next_hi >= next_threshold) break;
      lo = next_lo;
      hi = next_hi;
      shift = next_shift;
      threshold = next_threshold;
    }
    if (k == n) {
      runs.push_back({j, n, column_of(j, n)});
      return runs;
    }
    size_t u = k;
    // Instead of cutting before member k, the run may give up its first member so that the rest
    // can take k in. At least two members are needed, or nothing would be left to join k.
    if (settings.release_heads && k - j >= 2 && settings.cap && j < rows.size()) {
      const AlignMember& head = members[j];
      size_t head_padding = column_of(j, k + 1) - head.compact_width;
      bool head_overflows = row_overflows_budget(rows[j], head_padding, settings);
      // If k can form a run with the member after it, it has a partner anyway and the head is
      // kept.
      bool pair_holds = false;
      if (k + 1 < n) {
        auto pair = members.subspan(k, 2);
        std::span<const RowWidth> pair_rows =
            k + 1 < rows.size() ? rows.subspan(k, 2) : std::span<const RowWidth>{};
        pair_holds = spread(pair) <= limit && run_fits(pair, pair_rows, settings, column_of(k, k + 2));
      }
      // The members j + 1 to k, that is, the current run without its head and with k added.
      auto tail = members.subspan(j + 1, k - j);
      std::span<const RowWidth> tail_rows =
          k < rows.size() ? rows.subspan(j + 1, k - j) : std::span<const RowWidth>{};
      bool tail_fits = spread(tail) <= limit && run_fits(tail, tail_rows, settings, column_of(j + 1, k + 1));
      // For three members where the third can't join, this gives {first}, {second, third} instead
      // of {first, second}, {third}.
      if (head_overflows && !pair_holds && tail_fits) u = j + 1;
    }
    runs.push_back({j, u, column_of(j, u)});
    j = u;
    // After a plain cut, the next run starts with just member j. After a release, k stays where it
    // was, so the members already accepted remain in the run. Since j moves forward on each pass,
    // the loop ends.
    k = std::max(k, u + 1);
  }
}

size_t run_shift(std::span<const AlignMember> members, const ColumnRun& run) {
  return largest_shift(members.subspan(run.first, run.size()));
}

size_t run_buffer(const ColumnRun& run, const AlignSettings& settings) {
  return run.size() == 1 && settings.strip_singleton ? 0 : settings.buffer;
}

size_t gap_spaces(std::span<const AlignMember> members, const ColumnRun& run, size_t index,
                  const AlignSettings& settings) {
  const AlignMember& m = members[index];
  // Solves for the spaces that bring each row's shift, compact width and gap to the same total.
  // Compact widths 1 and 2 with buffer 1 and no shift get gaps of 2 and 1. The additions come
  // first so that the unsigned result doesn't wrap; index must lie inside the run.
  return run.column + run_shift(members, run) + run_buffer(run, settings) - m.shift - m.compact_width;
}

std::vector<size_t> collect_row_columns(std::span<const AlignMember> members, std::span<const ColumnRun> runs,
                                        const AlignSettings& settings) {
  std::vector<size_t> columns;
  columns.reserve(members.size());
  for (const ColumnRun& run : runs) {
    size_t h = run_shift(members, run);
    size_t o = run_buffer(run, settings);
    for (size_t i = run.first; i < run.end; ++i) {
      // This equals the indentation plus compact width plus gap_spaces. Indent 4, column 2 and
      // buffer 1 without shifts put the anchor at 7. Entries line up with the members by index as
      // long as the runs cover them in order, as plan_columns returns them.
      columns.push_back(members[i].indent_width + run.column + h + o - members[i].shift);
    }
  }
  return columns;
}

AlignmentScore alignment_score(std::span<const AlignMember> members, std::span<const ColumnRun> runs) {
  AlignmentScore score{.runs = runs.size(), .settled = 0};
  for (const ColumnRun& run : runs) {
    size_t h = run_shift(members, run);
    auto slice = members.subspan(run.first, run.size());
    // A run is settled when its members agree in both compact width and shift, and so need equal
    // gaps. A run of one is therefore always settled.
    bool settled = std::all_of(slice.begin(), slice.end(), [&](const AlignMember& m) {
      return m.compact_width == run.column && m.shift == h;
    });
    // Counts members, not runs: widths 3 and 3 in one run add 2, widths 3 and 4 add nothing.
    if (settled) score.settled += run.size();
  }
  return score;
}

// Plans rows known only by their key widths and returns the score of that plan, not a width. Gaps
// and line starts keep their defaults, since neither planning nor scoring reads them.
AlignmentScore column_plan_width(size_t indent_width, std::span<const KeyRow> items,
                                 const AlignSettings& settings) {
  std::vector<AlignMember> members;
  std::vector<RowWidth> rows;
  members.reserve(items.size());
  rows.reserve(items.size());
  for (const KeyRow& item : items) {
    // Compact and code width are the same here, so any bracket padding must already be out of
    // key_width if it is not to count.
    members.push_back(AlignMember{.indent_width = indent_width, .compact_width = item.key_width,
                                  .code_width = item.key_width});
    rows.push_back(item.row);
  }
  std::vector<ColumnRun> runs = plan_columns(members, rows, settings);
  return alignment_score(members, runs);
}

}  // namespace velin::primitives::aligner
