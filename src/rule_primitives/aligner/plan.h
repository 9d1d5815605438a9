// Column planning: which members of a group share a column (under `max_shift` and the line
// budget), where every anchor will stand, and how a plan scores. The align rules write with these
// plans and the layout rules forecast aligned widths with the very same steps, so both see the
// same numbers.
//
//   a = 1            compact widths 1, 2 and 12 under a cap of 4: runs [a, bb] (column 2) and
//   bb = 2           [cccccccccccc] (column 12)
//   cccccccccccc = 3
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "rule_base/settings.h"
#include "rule_primitives/aligner/members.h"

namespace velin::primitives::aligner {

using rules::AlignSettings;

/// The width one member's row will have without its gap; the planner adds padding and buffer.
struct RowWidth {
  std::optional<size_t> alternative;  // a second shape the layout can give the row
  size_t width = 0;

  bool operator==(const RowWidth&) const = default;
};

/// A contiguous, non-empty slice [first, end) of a group's members sharing one column: the
/// largest compact width in the slice.
struct ColumnRun {
  size_t first = 0;
  size_t end = 0;
  size_t column = 0;

  size_t size() const { return end - first; }
  bool operator==(const ColumnRun&) const = default;
};

/// (number of runs, number of members in runs that need no padding at all): a run needs none
/// when every member has the run's column as compact width and the run's largest shift as shift.
struct AlignmentScore {
  size_t runs = 0;
  size_t settled = 0;

  bool operator==(const AlignmentScore&) const = default;
};

/// True when a row padded by `padding` runs past the cap: width + padding + buffer exceeds the
/// budget, so does its alternative (when it has one), and either the member moves (padding > 0)
/// or it fits without the buffer under `strip_singleton` (a singleton that loses its gap).
bool row_overflows_budget(const RowWidth& row, size_t padding, const AlignSettings& settings);

/// The smallest and the largest compact width of `members`; nothing for no members.
std::optional<std::pair<size_t, size_t>> row_width_minmax(std::span<const AlignMember> members);

/// The runs of a group, in order, covering every member. `rows` holds one width per member from
/// the first and may be shorter (members without a row are never tested); pass none without a
/// cap. `NoShift` gives one run per member.
std::vector<ColumnRun> plan_columns(std::span<const AlignMember> members, std::span<const RowWidth> rows,
                                    const AlignSettings& settings);

/// True without a cap; else true when no member (of the first min(members, rows)) overflows its
/// row once padded to `column` plus the members' largest shift.
bool run_fits(std::span<const AlignMember> members, std::span<const RowWidth> rows,
              const AlignSettings& settings, size_t column);

/// The largest shift of a run's members.
size_t run_shift(std::span<const AlignMember> members, const ColumnRun& run);

/// The spaces every member of the run puts before the widest: 0 for a lone member under
/// `strip_singleton`, else the buffer.
size_t run_buffer(const ColumnRun& run, const AlignSettings& settings);

/// The number of spaces member `index` of `run` needs in its gap.
size_t gap_spaces(std::span<const AlignMember> members, const ColumnRun& run, size_t index,
                  const AlignSettings& settings);

/// For every member of every run, in order, the display column its anchor will start at:
/// indent + column + largest shift + buffer (see `run_buffer`) - own shift.
std::vector<size_t> collect_row_columns(std::span<const AlignMember> members, std::span<const ColumnRun> runs,
                                        const AlignSettings& settings);

/// The score of a plan.
AlignmentScore alignment_score(std::span<const AlignMember> members, std::span<const ColumnRun> runs);

/// One keyed row of a collection the layout compares shapes of.
struct KeyRow {
  size_t key_width = 0;
  RowWidth row;
};

/// The score of `items` planned as members with `indent_width`, the key as code and compact
/// width, no shift and an empty gap, against their rows.
AlignmentScore column_plan_width(size_t indent_width, std::span<const KeyRow> items,
                                 const AlignSettings& settings);

}  // namespace velin::primitives::aligner
