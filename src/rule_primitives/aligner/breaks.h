// Break planning for the layout: a row that stays on one line may overflow once alignment pads
// it, so the layout forecasts each group's alignment and breaks such rows in advance. It cuts a
// group into segments (a contiguous range of members; only a segment's last row may be broken in
// its plan) and scores each; these are the aligner's side of that search.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "rule_primitives/aligner/members.h"
#include "rule_primitives/aligner/plan.h"

namespace velin::primitives::aligner {

/// How one member's row can be rendered; the widths mean something only for a breakable row.
struct BreakRow {
  bool breakable = false;
  size_t unbroken = 0;  // the row's width without its gap, on one line
  size_t broken = 0;    // the width of its first line once broken

  bool operator==(const BreakRow&) const = default;
};

/// The layout's state for one group, handed to every call.
struct BreakPlan {
  AlignSettings settings;             // the alignment being forecast
  std::vector<RowWidth> rows;         // one per member, as it stands unbroken
  std::vector<AlignMember> members;   // the group
  std::vector<BreakRow> break_rows;   // one per member
  std::vector<bool> buffer_only;      // per member: `row_overflows` counts the buffer alone as padding
  size_t line_length = 0;             // the budget breaks are decided against
};

/// The rows of members [first, last] copied from the plan; with `break_last`, a breakable last
/// row becomes {no alternative, its broken width}. Requires first <= last + 1 and last below the
/// number of rows and of break rows (stops the program otherwise).
std::vector<RowWidth> segment_rows(const BreakPlan& plan, size_t first, size_t last, bool break_last);

/// The score of segment [first, last], or nothing when it is not acceptable: a breakable row
/// padded by its run that runs past the budget rejects it; with `break_last`, so does a breakable
/// last row that would fit unbroken (a broken last row must be one that would have overflowed).
std::optional<AlignmentScore> plan_breaks(const BreakPlan& plan, size_t first, size_t last, bool break_last);

/// True when the breakable row `index` overflows once padded to `column` with target shift
/// `shift` (the layout passes the whole group's largest compact width and shift), or by the
/// buffer alone when its `buffer_only` flag is set; false for every row that is not breakable.
bool row_overflows(const BreakPlan& plan, size_t column, size_t shift, size_t index);

}  // namespace velin::primitives::aligner
