// Rows measured as they will stand once the later passes have run, the anchor columns and width
// changes the layout forecasts from them, and the padding edits the align rules write: one fix per
// run, gap edits first, then tail edits.
//
//   x   = 1          the gaps become "   " and " ", so both `=` stand in column 4; a tab in
//   abc\t=  2        an old gap is replaced, and the tail "  " after `=` becomes one space
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rule_primitives/aligner/members.h"
#include "rule_primitives/aligner/plan.h"
#include "rule_primitives/aligner/walker.h"
#include "source/display_width.h"
#include "source/edit/edit.h"
#include "source/source_context.h"

namespace velin::primitives::aligner {

using rules::Cap;

/// The width of the member's row without its gap, as it will stand after strip-stranded-padding
/// has taken its padding outside the gap and tail, after the line's trailing comment has settled,
/// and with a one-line tail as one space. Without `explicit_width` the whole line is measured;
/// with it, that width stands for the row up to the anchor and no comment shift is counted.
/// Never below 0.
///
///   "x  = f( a )  #c" (stranding and both comment rules on): 15 - 2 (gap) - 2 (padding)
///   + 1 (settled comment blank: "  # c" is one wider) = ... see the tests
size_t aligned_row_width(const source::SourceContext& ctx, const AlignMember& member, const Cap& cap,
                         std::optional<size_t> explicit_width);

/// `aligned_row_width` of one member for every explicit width, its parts measured once: the
/// gap, the pending edits before the anchor and the tail.
struct ExplicitRowWidth {
  int64_t less = 0;                   // taken from the explicit width, never below 0
  std::optional<int64_t> tail_width;  // a one-line tail, which becomes one space

  size_t operator()(size_t explicit_width) const;
};

/// One row per member: `aligned_row_width` (with the member's explicit width when `explicit_widths`
/// has one at its position) plus the shifts of the `row_shifts` (sorted by line start) on the
/// member's line whose gap differs from its own; saturating at 0 and at the largest width. With
/// `explicit_rows`, also each member's `ExplicitRowWidth`, from the same measurements.
std::vector<RowWidth> collect_row_widths(const source::SourceContext& ctx,
                                         std::span<const AlignMember> members, const Cap& cap,
                                         std::span<const size_t> explicit_widths,
                                         std::span<const RowShift> row_shifts,
                                         std::vector<ExplicitRowWidth>* explicit_rows = nullptr);

/// Whether the rows of `members` may change their plan under the settings' cap (which must be
/// set), told without measuring them: when not, `plan_columns` without rows gives the plan it
/// gives with the rows `collect_row_widths` measures without explicit widths against
/// `row_shifts`. Reads the stranded analysis of the cap, as measuring the rows does.
bool rows_may_matter(const source::SourceContext& ctx, std::span<const AlignMember> members,
                     const AlignSettings& settings, std::span<const RowShift> row_shifts);

/// Whether no row of `members` can pass the settings' cap (which must be set) at any padding a
/// plan may give it, told without measuring the rows: no stranded edit stands near a member, and
/// a bound of each row (its line's bytes, 4 more and the widening shifts of the other `row_shifts`
/// on its line), padded by the widest compact width and the largest shift less its own and by the
/// buffer, stays within the cap. When so, `plan_columns` without rows gives the plan it gives with
/// the rows `collect_row_widths` measures without explicit widths against `row_shifts`. Reads the
/// stranded analysis of the cap, as measuring the rows does.
bool rows_fit_unmeasured(const source::SourceContext& ctx, std::span<const AlignMember> members,
                         const AlignSettings& settings, std::span<const RowShift> row_shifts);

/// The anchor column of a member the aligner does not align, whose compact left side is
/// `compact_width` wide (the member's own, or one a caller forecasts): indent + compact width +
/// (0 under `strip_singleton`, else the buffer).
size_t unaligned_column(const AlignMember& member, size_t compact_width, const AlignSettings& settings);

/// The anchor column of every member. Not `alignable` (the caller's `is_alignable_run` failed):
/// every member stands alone, at indent + compact width + (0 under `strip_singleton`, else the
/// buffer). Alignable: the columns of the plan, with rows measured when the settings have a cap.
std::vector<size_t> plan_group_columns(const source::SourceContext& ctx, std::span<const AlignMember> members,
                                       const AlignSettings& settings, std::span<const RowShift> row_shifts,
                                       std::span<const size_t> explicit_widths, bool alignable);

/// The change in width alignment makes to one row, as the layout's forecast map records it.
struct AlignmentShift {
  int64_t width_change = 0;  // columns the row gains (negative: loses)
  bool more_follow = false;  // true for every member but its group's last

  bool operator==(const AlignmentShift&) const = default;
};

/// The width change of `member`'s row once its anchor stands at `column`: the column less the
/// indent, the compact width and the gap's width, plus the narrowing of a one-line tail to one
/// space.
int64_t shifted_row_change(const source::SourceContext& ctx, const AlignMember& member, size_t column);

/// Records, per member's line start, an `AlignmentShift` in `forecast` (a map from u32 line start
/// to the layout's entry, which must be constructible from `AlignmentShift`), inserting or
/// overwriting: the later member of a line wins. Other entries are left alone.
template <class ForecastMap>
void measure_shifted_rows(const source::SourceContext& ctx, std::span<const AlignMember> members,
                          std::span<const size_t> columns, ForecastMap& forecast) {
  using Entry = typename ForecastMap::mapped_type;
  for (size_t i = 0; i < members.size() && i < columns.size(); ++i) {
    AlignmentShift shift{.width_change = shifted_row_change(ctx, members[i], columns[i]),
                         .more_follow = i + 1 < members.size()};
    forecast.insert_or_assign(members[i].line_start, Entry(shift));
  }
}

/// The gap edits of one group: rows measured when the settings have a cap (with `row_shifts`),
/// the plan's runs, then for every member whose gap is not exactly the planned count of spaces
/// (column + largest shift + buffer - own shift - compact width) an edit replacing the whole gap
/// with that many spaces; a count of 0 deletes the gap.
std::vector<edit::Edit> pad_to_column(const source::SourceContext& ctx, std::span<const AlignMember> members,
                                      const AlignSettings& settings, std::span<const RowShift> row_shifts);

/// For every member whose gap is not exactly `buffer` spaces, an edit setting it to that many
/// (a deletion for 0).
std::vector<edit::Edit> pad_gaps_to_buffer(const source::SourceContext& ctx,
                                           std::span<const AlignMember> members, size_t buffer);

/// The tails of the members that have one without a line break, in member order.
std::vector<TextRange> collect_tails(const source::SourceContext& ctx, std::span<const AlignMember> members);

/// For every range whose text is not exactly one space, an edit replacing it with one.
std::vector<edit::Edit> single_space_edits(const source::SourceContext& ctx,
                                           std::span<const TextRange> ranges);

/// Files `edits` as one fix of the walker and adds each to its emitted edits, before the first
/// that starts at or after it (newer first among equal starts); nothing for no edits.
void record_run_edits(AlignWalker& walker, std::vector<edit::Edit> edits);

/// Normalizes a group: aligned to the plan when it may share a column (`run_is_alignable`), else
/// every gap set to the buffer (whatever `strip_singleton` says); every one-line tail set to one
/// space; all as one fix.
void align_run(AlignWalker& walker, std::span<const AlignMember> members);

/// As `align_run` for a group that may share a column; any other group is left as it stands.
void flush_aligned_run(AlignWalker& walker, std::span<const AlignMember> members);

}  // namespace velin::primitives::aligner
