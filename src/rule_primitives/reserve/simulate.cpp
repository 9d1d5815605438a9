// The break simulation of the "columns" analysis: align-colons and align-equals played forward
// over the runs of the block scan, with the aligner's own planning.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "primitives/columns/range_index.h"
#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/aligner/plan.h"
#include "rule_primitives/one_row/one_row.h"
#include "rule_primitives/reserve/measure.h"
#include "rule_primitives/reserve/nearly_sorted.h"
#include "rule_primitives/reserve/reservations.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/saturating.h"

namespace velin::primitives::reserve {
namespace {

using aligner::AlignMember;
using aligner::AlignmentScore;
using aligner::BreakPlan;
using aligner::RowShift;
using aligner::RowWidth;


/// Where an equals member's value begins.
struct ValueStart {
  bool on_one_line = false;  // the member has a tail without a line break
  uint32_t offset = 0;       // the tail's end
  uint64_t column = 0;       // the zero-based character column of `offset`
  uint32_t line_end = 0;     // the end of `offset`'s line
};

/// What the simulation knows of one member's value.
struct MemberForecast {
  bool deferred = false;  // a one-line value not measured yet: only an overflowing group reads it
  bool measured = false;
  uint64_t width = 0;
  uint64_t opener = 0;
  int64_t colon_shift = 0;
  bool mark = false;
};

/// The columns align-colons adds per line start, and whether more members of its run follow.
struct ColonShift {
  int64_t shift = 0;
  bool mark = false;
  ColonShift() = default;
  explicit ColonShift(const aligner::AlignmentShift& s) : shift(s.width_change), mark(s.more_follow) {}
};
using ColonShifts = std::unordered_map<uint32_t, ColonShift>;

TextRange run_range(const TargetRun& run) {
  if (run.members.empty()) return run.suite;
  uint32_t start = std::numeric_limits<uint32_t>::max();
  uint32_t end = 0;
  for (const AlignMember& m : run.members) {
    start = std::min(start, m.line_start);
    end = std::max(end, m.gap.end);
  }
  return TextRange(start, end);
}

size_t add_signed(size_t width, int64_t shift) { return edit::width_less_removed(width, -shift); }

/// The width the other pending gap shifts of `member`'s line add to its row.
int64_t other_shifts(std::span<const RowShift> pending, const AlignMember& member) {
  auto it = std::lower_bound(pending.begin(), pending.end(), member.line_start,
                             [](const RowShift& s, uint32_t at) { return s.line_start < at; });
  int64_t added = 0;
  for (; it != pending.end() && it->line_start == member.line_start; ++it) {
    if (it->gap != member.gap) added += it->shift;
  }
  return added;
}

/// Whether `member` has a tail on one line: the tail that becomes one space, and after which a
/// value starts on the anchor's line.
bool one_line_tail(std::string_view text, const AlignMember& member) {
  return member.tail && !holds_break(member.tail->slice(text));
}

/// `gap_shift_of`, told whether the member has a one-line tail.
std::optional<GapShift> gap_shift_with(const source::SourceContext& ctx, uint64_t buffer, uint32_t row,
                                       const AlignMember& member, bool one_line) {
  int64_t shift = static_cast<int64_t>(buffer) -
                  static_cast<int64_t>(source::display_width(ctx, member.gap.start, member.gap.end));
  if (one_line) {
    shift += 1 - static_cast<int64_t>(source::display_width(ctx, member.tail->start, member.tail->end));
  }
  if (shift == 0) return std::nullopt;
  return GapShift{.row = row, .gap = member.gap, .line_start = member.line_start, .shift = shift};
}

/// The number `keep_unvisited` gives a rescanned row.
constexpr uint32_t kDroppedRow = std::numeric_limits<uint32_t>::max();

/// The entries of `list` (slots or gap shifts) whose row is kept, renumbered, in order.
template <typename Entry>
std::vector<Entry> keep_renumbered(std::span<const Entry> list, std::span<const uint32_t> renumbered,
                                   std::string_view invariant) {
  std::vector<Entry> kept;
  kept.reserve(list.size());
  for (const Entry& entry : list) {
    VELIN_CHECK(entry.row < renumbered.size(), invariant);
    const uint32_t row = renumbered[entry.row];
    if (row == kDroppedRow) continue;
    kept.push_back(entry);
    kept.back().row = row;
  }
  return kept;
}

class Simulation {
 public:
  Simulation(const rules::AlignSettings& settings, const ReservationMeasurer& measurer, const BlockScan& scan,
             const SegmentScorer& scorer, ValueMeasures measures)
      : settings_(settings),
        m_(measurer),
        ctx_(measurer.context),
        scan_(scan),
        scorer_(scorer),
        measures_(measures) {}

  ColumnsAnalysis run(const ColumnsAnalysis* previous) {
    ColumnsAnalysis out;
    out.buffer = settings_.buffer;
    if (previous != nullptr) keep_unvisited(*previous, out);
    const size_t kept_slots = out.slots.size();
    const std::string_view text = ctx_.text();
    run_firsts_.reserve(scan_.equal_runs.size());
    for (const TargetRun& run : scan_.equal_runs) {
      const auto r = static_cast<uint32_t>(out.rows.size());
      out.rows.push_back({run_range(run), run.suite, run.fresh, run.reordered});
      run_firsts_.push_back(one_line_tails_.size());
      for (const AlignMember& member : run.members) {
        const bool one_line = one_line_tail(text, member);
        one_line_tails_.push_back(one_line);
        if (std::optional<GapShift> g = gap_shift_with(ctx_, settings_.buffer, r, member, one_line))
          out.gap_shifts.push_back(*g);
      }
    }
    for (const TargetRun& run : scan_.colon_runs)
      out.rows.push_back({run_range(run), run.suite, run.fresh, run.reordered});
    collect_pending(out.gap_shifts, previous != nullptr);
    if (m_.colons) {
      for (const TargetRun& run : scan_.colon_runs) {
        if (!aligner::is_alignable_run(run.members)) continue;
        std::vector<size_t> columns =
            aligner::plan_group_columns(ctx_, run.members, *m_.colons, pending_, {}, true);
        aligner::measure_shifted_rows(ctx_, run.members, columns, colon_shifts_);
      }
    }
    for (size_t i = 0; i < scan_.equal_runs.size(); ++i)
      simulate_run(scan_.equal_runs[i], static_cast<uint32_t>(i), out);
    // The kept slots come in the order of the previous analysis, sorted already: only the new
    // ones are sorted, then merged behind their equals (as a stable sort of all would place them).
    const auto by_start = [](const columns::ColumnSlot& a, const columns::ColumnSlot& b) {
      return a.range.start < b.range.start;
    };
    const auto fresh = out.slots.begin() + static_cast<std::ptrdiff_t>(kept_slots);
    if (std::is_sorted(out.slots.begin(), fresh, by_start)) {
      // Keyword rows come after the statements of their block: the new slots are nearly in order.
      stable_sort_nearly_sorted(fresh, out.slots.end(), by_start);
      std::inplace_merge(out.slots.begin(), fresh, out.slots.end(), by_start);
    } else {
      std::stable_sort(out.slots.begin(), out.slots.end(), by_start);
    }
    return out;
  }

 private:
  /// The pending gap shifts: those of `gap_shifts`, sorted by line start, then by gap start.
  /// Only the members of the scan's runs are measured, each at its own line start: with
  /// `only_measured` (a rebuild, whose kept rows hold most of the file's gap shifts), only the
  /// gap shifts of those lines are kept.
  void collect_pending(std::span<const GapShift> gap_shifts, bool only_measured) {
    std::vector<uint32_t> lines;
    if (only_measured) {
      for (const auto* runs : {&scan_.equal_runs, &scan_.colon_runs}) {
        for (const TargetRun& run : *runs) {
          for (const AlignMember& m : run.members) lines.push_back(m.line_start);
        }
      }
      std::sort(lines.begin(), lines.end());
      lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
    pending_.reserve(only_measured ? lines.size() : gap_shifts.size());
    for (const GapShift& g : gap_shifts) {
      if (only_measured && !std::binary_search(lines.begin(), lines.end(), g.line_start)) continue;
      pending_.push_back({g.gap, g.line_start, g.shift});
    }
    // The runs come in scan order, mostly the order of the text (keyword rows after the
    // statements of their block).
    stable_sort_nearly_sorted(pending_.begin(), pending_.end(), [](const RowShift& a, const RowShift& b) {
      return a.line_start != b.line_start ? a.line_start < b.line_start : a.gap.start < b.gap.start;
    });
  }

  /// The rows of `previous` the scan did not visit again, renumbered, with their slots and gap
  /// shifts: the lists are copied, but for the few entries of the rescanned rows.
  void keep_unvisited(const ColumnsAnalysis& previous, ColumnsAnalysis& out) const {
    std::vector<uint32_t> renumbered(previous.rows.size());
    uint32_t kept = 0;
    columns::ScopedRangeIndex rescanned_blocks;
    for (const DirtyBlock& b : scan_.rescanned) rescanned_blocks.add(b.scope, b.span);
    rescanned_blocks.index();
    for (size_t i = 0; i < previous.rows.size(); ++i) {
      const columns::ReservedRow& row = previous.rows[i];
      const std::optional<columns::RangeIndex> blocks =
          row.fresh ? rescanned_blocks.find(row.suite) : std::nullopt;
      const bool rescanned = blocks.has_value() && blocks->any_containing(row.range);
      renumbered[i] = rescanned ? kDroppedRow : kept++;
    }
    out.rows.reserve(kept + scan_.equal_runs.size() + scan_.colon_runs.size());
    if (kept == previous.rows.size()) {
      out.slots = previous.slots;
      out.gap_shifts = previous.gap_shifts;
      out.rows.insert(out.rows.end(), previous.rows.begin(), previous.rows.end());
      VELIN_DCHECK(
          std::all_of(out.slots.begin(), out.slots.end(), [&](const auto& s) { return s.row < kept; }),
          "invariant: a slot names one of the rows");
      VELIN_DCHECK(std::all_of(out.gap_shifts.begin(), out.gap_shifts.end(),
                               [&](const auto& g) { return g.row < kept; }),
                   "invariant: a gap shift names one of the rows");
      return;
    }
    for (size_t i = 0; i < previous.rows.size(); ++i) {
      if (renumbered[i] != kDroppedRow) out.rows.push_back(previous.rows[i]);
    }
    out.slots = keep_renumbered<columns::ColumnSlot>(previous.slots, renumbered,
                                                     "invariant: a slot names one of the rows");
    out.gap_shifts = keep_renumbered<GapShift>(previous.gap_shifts, renumbered,
                                               "invariant: a gap shift names one of the rows");
  }

  /// Where the value of `member` begins; `one_line`: whether its tail lies on one line
  /// (`one_line_tail`, taken once per member when the rows are listed).
  ValueStart value_start(const AlignMember& member, bool one_line) const {
    ValueStart v;
    const std::string_view text = ctx_.text();
    if (!one_line) return v;
    v.on_one_line = true;
    v.offset = member.tail->end;
    // The tail shares the anchor's line, whose start the member knows.
    VELIN_DCHECK(source::line_start(text, v.offset) == member.line_start,
                 "invariant: a one-line tail shares its anchor's line");
    v.column = ctx_.line_index().column_number_on_line(text, member.line_start, v.offset) - 1;
    v.line_end = source::line_end(text, v.offset);
    return v;
  }

  /// The value keyed at `v`'s offset, or null. The runs come mostly in the order of the text, a
  /// few values apart: the search steps on from the entry found last, and searches the whole
  /// list only when the offset lies behind it or far ahead.
  const ValueEntry* value_of(const ValueStart& v) {
    const std::vector<std::pair<uint32_t, ValueEntry>>& values = scan_.values;
    if (!v.on_one_line || values.empty()) return nullptr;
    size_t at = value_cursor_;
    if (at > 0 && values[at - 1].first >= v.offset) at = 0;
    constexpr size_t kSteps = 8;
    const size_t stop = std::min(values.size(), at + kSteps);
    while (at < stop && values[at].first < v.offset)
      ++at;
    if (at == stop && at < values.size() && values[at].first < v.offset) {
      at = static_cast<size_t>(
          std::partition_point(values.begin() + static_cast<std::ptrdiff_t>(at), values.end(),
                               [&](const auto& entry) { return entry.first < v.offset; }) -
          values.begin());
    }
    value_cursor_ = at;
    return at == values.size() || values[at].first != v.offset ? nullptr : &values[at].second;
  }

  /// The parenthesized range of the value found at `v` (`value_of`): the value's own range when
  /// no parenthesis opens before it, as its range then starts where the entry is keyed.
  TextRange value_range(const ValueStart& v, const ValueEntry& entry) const {
    if (entry.value->range.start == v.offset) return entry.value->range;
    return source::parenthesized_range(ctx_, *entry.value, entry.parent);
  }

  /// The width a plain planning counts for a member whose value spans lines.
  /// `measure_node_width` of an entry's value at `base`, from the scan's measurement when it
  /// took one.
  std::optional<NodeWidth> measured_width(const ValueEntry& entry, uint64_t base) const {
    auto it = scan_.measured.find(entry.value);
    if (it == scan_.measured.end()) return measure_node_width(m_, *entry.value, entry.parent, base);
    if (!it->second) return std::nullopt;
    NodeWidth w = *it->second;
    w.width += base;
    w.opener += base;
    return w;
  }

  /// The row width of a member whose value (parenthesized `range`) spans lines. `measured`:
  /// the value's `measure_node_width` at the member's column, taken once for a fresh run (its
  /// forecast reads it too).
  std::optional<size_t> row_override(const TargetRun& run, const ValueStart& v, const ValueEntry* entry,
                                     TextRange range, const std::optional<NodeWidth>& measured) const {
    const std::string_view text = ctx_.text();
    if (run.fresh && measured) return measured->width;
    const uint32_t end = source::line_end(text, range.end);
    const uint64_t suffix = source::code_width_before_comment(ctx_, range.end, end);
    auto one =
        one_row::multiline_bracket_fits(m_.one_row, ctx_, *entry->value, entry->parent, v.column, suffix);
    if (!one) return std::nullopt;
    return v.column + suffix + source::display_width(one->text());
  }

  /// Plain planning: the aligner's own columns, rows measured with the overrides. `alignable`:
  /// `is_alignable_run` of the members.
  std::vector<size_t> plain_columns(std::span<const AlignMember> members,
                                    std::span<const std::optional<size_t>> overrides, bool alignable) const {
    if (!alignable || !settings_.cap) {
      return aligner::plan_group_columns(ctx_, members, settings_, pending_, {}, alignable);
    }
    // Without an override, rows that cannot change the plan are not measured (as the aligner
    // itself spares them when it pads a group).
    const bool overridden =
        std::any_of(overrides.begin(), overrides.end(), [](const auto& o) { return o.has_value(); });
    std::vector<RowWidth> rows;
    if (overridden || aligner::rows_may_matter(ctx_, members, settings_, pending_))
      rows = measured_rows(members, overrides);
    return aligner::collect_row_columns(members, aligner::plan_columns(members, rows, settings_), settings_);
  }

  /// The aligner's rows, a row whose value a reflow joins measured at its joined width; with
  /// `explicit_rows`, also each member's row for any width of its value.
  std::vector<RowWidth> measured_rows(std::span<const AlignMember> members,
                                      std::span<const std::optional<size_t>> overrides,
                                      std::vector<aligner::ExplicitRowWidth>* explicit_rows = nullptr) const {
    // An overridden row is the member's row at the override's width, plus the other gap shifts
    // of its line: its `ExplicitRowWidth`, measured with the others, gives it.
    const bool overridden =
        std::any_of(overrides.begin(), overrides.end(), [](const auto& o) { return o.has_value(); });
    if (overridden && explicit_rows == nullptr) explicit_rows = &override_rows_;
    std::vector<RowWidth> rows =
        aligner::collect_row_widths(ctx_, members, *settings_.cap, {}, pending_, explicit_rows);
    if (!overridden) return rows;
    for (size_t i = 0; i < members.size(); ++i) {
      if (!overrides[i]) continue;
      rows[i] = RowWidth{
          .alternative = std::nullopt,
          .width = add_signed((*explicit_rows)[i](*overrides[i]), other_shifts(pending_, members[i]))};
    }
    return rows;
  }

  void simulate_run(const TargetRun& run, uint32_t index, ColumnsAnalysis& out) {
    const std::span<const AlignMember> members = run.members;
    // Asked once: it reads only the members' line starts and indents, which the copy planned for
    // a fresh run keeps.
    const bool alignable = aligner::is_alignable_run(members);
    if (run.check_alignable && !alignable) return;
    const uint32_t r =
        static_cast<uint32_t>(out.rows.size() - scan_.colon_runs.size() - scan_.equal_runs.size()) + index;
    const size_t n = members.size();
    const std::span<const uint8_t> one_line(one_line_tails_.data() + run_firsts_[index], n);
    // Most runs are one row, which the aligner never aligns: no value of theirs is read.
    if (measures_ == ValueMeasures::kWhenRead && !alignable) {
      place_unaligned(run, r, one_line, out);
      return;
    }
    // Reused across runs: most runs are one or two rows long.
    std::vector<ValueStart>& starts = starts_;
    std::vector<const ValueEntry*>& entries = entries_;
    std::vector<std::optional<size_t>>& overrides = overrides_;
    std::vector<std::optional<NodeWidth>>& widths = widths_;
    std::vector<MemberForecast>& forecasts = forecasts_;
    starts.assign(n, {});
    entries.assign(n, nullptr);
    overrides.assign(n, std::nullopt);
    widths.assign(n, std::nullopt);
    forecasts.assign(n, {});
    // Only a group planned against the budget (with a cap, of rows the aligner aligns) reads
    // the values: the others are planned by their widths as written.
    const bool budgeted = settings_.cap && alignable;
    for (size_t i = 0; i < n; ++i) {
      starts[i] = value_start(members[i], one_line[i]);
      if (!budgeted && measures_ == ValueMeasures::kWhenRead) continue;
      entries[i] = value_of(starts[i]);
      if (entries[i] == nullptr) continue;
      const TextRange range = value_range(starts[i], *entries[i]);
      // The value starts at `starts[i].offset`: it spans lines when it ends past that line.
      if (range.end <= starts[i].line_end) {
        // A one-line value has no row override; its measurement is taken when a group may
        // overflow (`budget_columns`).
        if (measures_ == ValueMeasures::kUpFront && run.fresh) {
          widths[i] = measured_width(*entries[i], starts[i].column);
        } else {
          forecasts[i].deferred = run.fresh;
        }
        continue;
      }
      if (run.fresh) widths[i] = measured_width(*entries[i], starts[i].column);
      overrides[i] = row_override(run, starts[i], entries[i], range, widths[i]);
    }
    std::vector<size_t> columns;
    if (!run.fresh) {
      columns = plain_columns(members, overrides, alignable);
    } else {
      copied_.assign(members.begin(), members.end());
      std::vector<AlignMember>& copied = copied_;
      for (size_t i = 0; i < n; ++i) {
        MemberForecast& f = forecasts[i];
        if (const std::optional<NodeWidth>& w = widths[i]) take_width(f, *w);
        if (auto it = colon_shifts_.find(members[i].line_start); it != colon_shifts_.end()) {
          f.colon_shift = it->second.shift;
          f.mark = f.mark || it->second.mark;
        }
        copied[i].compact_width = add_signed(copied[i].compact_width, f.colon_shift);
      }
      if (!settings_.cap || !alignable) {
        columns = plain_columns(copied, overrides, alignable);
      } else {
        columns = budget_columns(copied, forecasts, overrides);
      }
    }
    for (size_t i = 0; i < n && i < columns.size(); ++i) {
      if (!starts[i].on_one_line) continue;
      const int64_t shift = static_cast<int64_t>(columns[i]) + 2 - static_cast<int64_t>(starts[i].column);
      out.slots.push_back({shift, r, TextRange(starts[i].offset, starts[i].line_end)});
    }
  }

  /// The slots of a run the aligner does not align (`is_alignable_run` fails): every anchor
  /// stands at its own compact width (a fresh row's after the columns align-colons adds to its
  /// line) and the buffer, as `plain_columns` places them.
  void place_unaligned(const TargetRun& run, uint32_t r, std::span<const uint8_t> one_line,
                       ColumnsAnalysis& out) const {
    for (size_t i = 0; i < run.members.size(); ++i) {
      const AlignMember& member = run.members[i];
      const ValueStart v = value_start(member, one_line[i]);
      if (!v.on_one_line) continue;
      size_t compact = member.compact_width;
      if (run.fresh && !colon_shifts_.empty()) {
        if (auto it = colon_shifts_.find(member.line_start); it != colon_shifts_.end()) {
          compact = add_signed(compact, it->second.shift);
        }
      }
      const size_t column = aligner::unaligned_column(member, compact, settings_);
      const int64_t shift = static_cast<int64_t>(column) + 2 - static_cast<int64_t>(v.column);
      out.slots.push_back({shift, r, TextRange(v.offset, v.line_end)});
    }
  }

  static void take_width(MemberForecast& f, const NodeWidth& w) {
    f.measured = true;
    f.width = w.width;
    f.opener = w.opener;
    f.mark = f.mark || w.opener_inside;
  }

  /// Whether some row of a group with the largest compact width `column` and shift `shift` may
  /// overflow once padded (`aligner::row_overflows`). A deferred row is judged by a width no
  /// measurement exceeds: its value and the rest of its line as written, when no pending edit
  /// starts there (else it counts as overflowing), padded by the larger of the two paddings.
  bool may_overflow(std::span<const AlignMember> copied, std::span<const MemberForecast> forecasts,
                    size_t column, size_t shift) const {
    const rules::Cap& cap = *settings_.cap;
    const size_t target = column + shift + settings_.buffer;
    for (size_t i = 0; i < copied.size(); ++i) {
      const MemberForecast& f = forecasts[i];
      if (!f.measured && !f.deferred) continue;
      const AlignMember& m = copied[i];
      const size_t own = m.shift + m.compact_width;
      const size_t padded = target > own ? target - own : 0;
      const int64_t extra = other_shifts(pending_, m) + f.colon_shift;
      if (f.measured) {
        const size_t padding = f.mark ? settings_.buffer : padded;
        if (add_signed(explicit_rows_[i](f.width), extra) + padding > cap.line_length) return true;
        continue;
      }
      const std::optional<uint64_t> bound = width_bound(starts_[i]);
      if (!bound) return true;
      const size_t padding = std::max<size_t>(settings_.buffer, padded);
      if (add_signed(explicit_rows_[i](*bound), extra) + padding > cap.line_length) return true;
    }
    return false;
  }

  /// Whether a group's plan is the plan without rows, told without measuring them: no value of
  /// its rows spans lines or was measured, align-colons adds no column to their lines, no pending
  /// edit starts in a one-line value (`width_bound` answers for each), and no row can pass the
  /// cap (`aligner::rows_fit_unmeasured`). No row then overflows in the plan, nor may one
  /// (`may_overflow`): the bound of a deferred row, its line's bytes and 1 for its tail, and its
  /// padding, at most the buffer and the largest padding, stay below what the aligner's bound
  /// allows. Most groups are such; their rows are measured only when one may overflow.
  bool fits_unmeasured(std::span<const AlignMember> copied, std::span<const MemberForecast> forecasts,
                       std::span<const std::optional<size_t>> overrides) const {
    const std::span<const edit::Edit> edits = m_.forecast.edits();
    for (size_t i = 0; i < copied.size(); ++i) {
      const MemberForecast& f = forecasts[i];
      if (overrides[i] || f.measured || f.colon_shift != 0) return false;
      if (f.deferred && edit_starts_in(edits, starts_[i])) return false;
    }
    return aligner::rows_fit_unmeasured(ctx_, copied, settings_, pending_);
  }

  /// Whether one of `edits` (sorted by start) starts in the rest of the line of the one-line
  /// value at `v`: `width_bound` then has no bound.
  static bool edit_starts_in(std::span<const edit::Edit> edits, const ValueStart& v) {
    auto it = std::partition_point(edits.begin(), edits.end(),
                                   [&](const edit::Edit& e) { return e.range.start < v.offset; });
    return it != edits.end() && it->range.start <= v.line_end;
  }

  /// A width `measure_node_width` of the one-line value at `v` never exceeds: the value and
  /// the rest of its line, `v.column` columns in; none when a pending edit starts there.
  std::optional<uint64_t> width_bound(const ValueStart& v) const {
    if (edit_starts_in(m_.forecast.edits(), v)) return std::nullopt;
    return v.column + source::display_width(ctx_, v.offset, v.line_end);
  }

  /// Budget planning: the group split at the rows that overflow once padded, by the lowest
  /// score of the break table.
  std::vector<size_t> budget_columns(const std::vector<AlignMember>& copied,
                                     std::vector<MemberForecast>& forecasts,
                                     std::span<const std::optional<size_t>> overrides) {
    const rules::Cap& cap = *settings_.cap;
    const size_t n = copied.size();
    if (fits_unmeasured(copied, forecasts, overrides)) {
      return aligner::collect_row_columns(copied, aligner::plan_columns(copied, {}, settings_), settings_);
    }
    std::vector<RowWidth> rows = measured_rows(copied, overrides, &explicit_rows_);
    size_t column = 0;
    size_t shift = 0;
    for (size_t i = 0; i < n; ++i) {
      rows[i].width = add_signed(rows[i].width, forecasts[i].colon_shift);
      column = std::max(column, copied[i].compact_width);
      shift = std::max(shift, copied[i].shift);
    }
    // Without a row that may overflow, the measurements of the one-line values are never read.
    if (!may_overflow(copied, forecasts, column, shift)) {
      return aligner::collect_row_columns(copied, aligner::plan_columns(copied, rows, settings_), settings_);
    }
    for (size_t i = 0; i < n; ++i) {
      MemberForecast& f = forecasts[i];
      if (!f.deferred) continue;
      f.deferred = false;
      if (std::optional<NodeWidth> w = measured_width(*entries_[i], starts_[i].column)) take_width(f, *w);
    }
    BreakPlan plan;
    plan.settings = settings_;
    plan.members = copied;
    plan.line_length = cap.line_length;
    plan.rows = std::move(rows);
    plan.break_rows.resize(n);
    plan.buffer_only.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const MemberForecast& f = forecasts[i];
      if (!f.measured) continue;
      const int64_t extra = other_shifts(pending_, copied[i]) + f.colon_shift;
      plan.break_rows[i] = {
          .breakable = true,
          .unbroken = add_signed(explicit_rows_[i](f.width), extra),
          .broken = add_signed(explicit_rows_[i](f.opener), extra)};
      plan.buffer_only[i] = f.mark;
    }
    std::vector<size_t> overflow;
    for (size_t i = 0; i < n; ++i) {
      if (aligner::row_overflows(plan, column, shift, i)) overflow.push_back(i);
    }
    if (overflow.empty()) {
      return aligner::collect_row_columns(copied, aligner::plan_columns(copied, plan.rows, settings_),
                                          settings_);
    }
    const std::optional<std::vector<Segment>> segments = plan_segments(
        n, overflow,
        [&](size_t first, size_t last, bool broken) { return scorer_(plan, first, last, broken); });
    // The scoring left a start without a plan: the group is planned as if it had no cap.
    if (!segments) return plain_columns(copied, overrides, true);
    std::vector<size_t> columns;
    columns.reserve(n);
    for (const Segment& segment : *segments) {
      std::vector<RowWidth> part_rows =
          aligner::segment_rows(plan, segment.first, segment.last, segment.broken);
      const std::span<const AlignMember> part =
          std::span(copied).subspan(segment.first, segment.last + 1 - segment.first);
      std::vector<size_t> planned =
          aligner::collect_row_columns(part, aligner::plan_columns(part, part_rows, settings_), settings_);
      columns.insert(columns.end(), planned.begin(), planned.end());
    }
    return columns;
  }

  const rules::AlignSettings& settings_;
  const ReservationMeasurer& m_;
  const source::SourceContext& ctx_;
  const BlockScan& scan_;
  const SegmentScorer& scorer_;
  const ValueMeasures measures_;
  std::vector<RowShift> pending_;
  ColonShifts colon_shifts_;
  // The run `simulate_run` plans, per member.
  std::vector<ValueStart> starts_;
  std::vector<const ValueEntry*> entries_;
  std::vector<std::optional<size_t>> overrides_;
  std::vector<std::optional<NodeWidth>> widths_;
  std::vector<MemberForecast> forecasts_;
  std::vector<AlignMember> copied_;
  // Per member of the equal runs, in scan order: whether its tail lies on one line; and where
  // each run's members start in that list.
  std::vector<uint8_t> one_line_tails_;
  std::vector<size_t> run_firsts_;
  std::vector<aligner::ExplicitRowWidth> explicit_rows_;  // `budget_columns`: per member of the group
  mutable std::vector<aligner::ExplicitRowWidth> override_rows_;  // `measured_rows` without `explicit_rows`
  size_t value_cursor_ = 0;  // `value_of`: the first entry at or after the offset found last
};

}  // namespace

std::optional<std::vector<Segment>> plan_segments(
    size_t n, std::span<const size_t> overflow,
    const std::function<std::optional<aligner::AlignmentScore>(size_t, size_t, bool)>& score) {
  // Per start: the best (first score, second score, broken rows) of a plan of the rows from it
  // to the last, and where its first segment ends.
  struct Entry {
    bool filled = false;
    size_t a = 0, b = 0, k = 0;
    size_t end = 0;
    bool broken = false;
    auto key() const { return std::tuple(a, b, k); }
  };
  std::vector<Entry> table(n + 1);
  table[n].filled = true;
  std::vector<size_t> starts{0};
  for (size_t b : overflow) {
    if (b + 1 < n) starts.push_back(b + 1);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    const size_t s = *it;
    Entry best;
    auto offer = [&](const Entry& candidate) {
      if (!best.filled || candidate.key() < best.key()) best = candidate;
    };
    if (auto whole = score(s, n - 1, false)) {
      offer({.filled = true, .a = whole->runs, .b = whole->settled, .k = 0, .end = n - 1, .broken = false});
    }
    for (size_t b : overflow) {
      if (b < s || !table[b + 1].filled) continue;
      if (auto part = score(s, b, true)) {
        const Entry& next = table[b + 1];
        offer({.filled = true,
               .a = next.a + part->runs,
               .b = next.b + part->settled,
               .k = next.k + 1,
               .end = b,
               .broken = true});
      }
    }
    table[s] = best;
  }
  std::vector<Segment> segments;
  for (size_t s = 0; s < n;) {
    const Entry& entry = table[s];
    if (!entry.filled) return std::nullopt;
    segments.push_back({s, entry.end, entry.broken});
    s = entry.end + 1;
  }
  return segments;
}

std::optional<GapShift> gap_shift_of(const source::SourceContext& ctx, uint64_t buffer, uint32_t row,
                                     const AlignMember& member) {
  return gap_shift_with(ctx, buffer, row, member, one_line_tail(ctx.text(), member));
}

ColumnsAnalysis simulate_aligner_breaks(const rules::AlignSettings& settings,
                                        const ReservationMeasurer& measurer, const BlockScan& scan,
                                        const SegmentScorer& scorer, const ColumnsAnalysis* previous,
                                        ValueMeasures measures) {
  return Simulation(settings, measurer, scan, scorer, measures).run(previous);
}

}  // namespace velin::primitives::reserve
