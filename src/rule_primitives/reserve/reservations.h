// The "columns" analysis as every width-aware rule reads it: the columns align-colons,
// align-equals, band-constants and alphabetize-siblings will add in front of text, built once per
// model and `Reservations` record.
//
// The analysis is empty when align-equals does not run: every slot lookup then answers a shift
// of 0.
//
//   a = 1        align-equals will pad `a` to the width of `bbb`: the text after the first `=`
//   bbb = 2      gets a slot of shift 2, the second a slot of shift 0
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "primitives/columns/columns_carry.h"
#include "rule_base/settings.h"
#include "rule_primitives/aligner/breaks.h"
#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/aligner/walker.h"
#include "rule_primitives/reserve/measure.h"
#include "rule_primitives/reserve/moves.h"
#include "source/bracket_queries.h"
#include "source/facet.h"
#include "source/source_context.h"

namespace velin::primitives::reserve {

using columns::ColumnsAnalysis;
using columns::GapShift;
using syntax::TextRange;

/// One run the block scan hands to the simulation.
struct TargetRun {
  aligner::Group members;
  TextRange suite;
  bool fresh = false;            // found among a block's statements
  bool check_alignable = false;  // simulated only when `is_alignable_run` holds
  bool reordered = false;        // the block was taken in a planned order
};

/// An assigned value, keyword value or parameter default, and the node it stands in.
struct ValueEntry {
  const syntax::Expr* value = nullptr;
  source::ParenParent parent;
};

/// A window of statements of one block whose runs are found again: (the block's enclosing
/// range, the window).
using DirtyBlock = columns::RemeasureSpan;

/// What the block scan of a rebuild visits again, in the text being scanned.
struct RescanScope {
  /// One per reordered row of the previous analysis: (its suite, its range).
  std::vector<DirtyBlock> dirty;
  /// The dirty blocks the last batch left (`remap_reservations_after_edit`).
  std::span<const DirtyBlock> carried;
  /// The batch's re-parsed windows: only the statements they overlap are entered.
  std::span<const TextRange> edited;
};

/// What the block scan found: the colon and equals runs in scan order, the blocks a rebuild
/// scanned whole (whose previous rows it replaces), and the values keyed by the start of their
/// parenthesized range (sorted by key, one value per key).
struct BlockScan {
  std::vector<TargetRun> colon_runs;
  std::vector<TargetRun> equal_runs;
  std::vector<DirtyBlock> rescanned;
  std::vector<std::pair<uint32_t, ValueEntry>> values;  // sorted by key
  /// The values the scan measured at base 0, by node.
  std::unordered_map<const syntax::Expr*, std::optional<NodeWidth>> measured;
};

/// The block scan of `ctx`: runs formed in the planned order of `moves`. Without `rescan` every
/// block is scanned; with it (a rebuild) only the blocks and windows it names, and the blocks
/// with a planned order among the statements it enters.
BlockScan scan_blocks(const rules::Reservations& reservations, const ReservationMeasurer& measurer,
                      const PlannedMoves& moves, const RescanScope* rescan = nullptr);

/// The equals members of `ctx` that `scan_blocks` finds under any planned moves (a planned order
/// takes every statement of its block once): each block's members as one run, in source order,
/// and every keyword-argument and parameter-default group as `scan_blocks` forms it. Where a run
/// of a block ends is not found, so no value is recorded or measured; no colon run is formed.
BlockScan scan_equals_members(const rules::Reservations& reservations, const source::SourceContext& ctx);

/// The score of segment [first, last] of a break plan (`aligner::plan_breaks` in production).
using SegmentScorer =
    std::function<std::optional<aligner::AlignmentScore>(const aligner::BreakPlan&, size_t, size_t, bool)>;

/// One segment of a group's break plan: rows [first, last], the last broken when `broken`.
struct Segment {
  size_t first = 0;
  size_t last = 0;
  bool broken = false;

  bool operator==(const Segment&) const = default;
};

/// The break plan of a group of `n` rows whose rows `overflow` (ascending) overflow once padded:
/// segments chosen by the lowest (first score, second score, number of broken rows) summed over
/// them, where `score(first, last, broken)` scores one segment (none: not acceptable) and only an
/// overflowing row may end a segment broken. Of equal sums the unbroken segment comes first,
/// then the earlier break. None when some start reached has no acceptable plan.
std::optional<std::vector<Segment>> plan_segments(
    size_t n, std::span<const size_t> overflow,
    const std::function<std::optional<aligner::AlignmentScore>(size_t, size_t, bool)>& score);

/// The gap shift of one member of an equals run: buffer less its gap's width, and for a one-line
/// tail one less its width; none when that is 0.
std::optional<GapShift> gap_shift_of(const source::SourceContext& ctx, uint64_t buffer, uint32_t row,
                                     const aligner::AlignMember& member);

/// When the simulation measures the one-line values of fresh runs: only for a group that may
/// overflow once padded (the program), or every one up front (a check that the first gives the
/// same analysis).
enum class ValueMeasures : uint8_t { kWhenRead, kUpFront };

/// Plays align-colons and align-equals forward over the runs of `scan` without editing: rows,
/// gap shifts and the slots of every equals member whose value starts on its `=` line. A group
/// whose padded rows would overflow is split where the aligner's break planning (`scorer`) says;
/// a group the scorer leaves without a plan is planned as if it had no cap. A rebuild passes the
/// `previous` analysis carried into the text: its rows (with their slots and gap shifts) come
/// first, but for the fresh rows of a block the scan recorded as rescanned.
ColumnsAnalysis simulate_aligner_breaks(const rules::AlignSettings& settings,
                                        const ReservationMeasurer& measurer, const BlockScan& scan,
                                        const SegmentScorer& scorer = aligner::plan_breaks,
                                        const ColumnsAnalysis* previous = nullptr,
                                        ValueMeasures measures = ValueMeasures::kWhenRead);

/// The "columns" analysis of `ctx` under `reservations`: empty without align-equals settings.
ColumnsAnalysis build_reservations(const rules::Reservations& reservations, const source::SourceContext& ctx);

/// The "columns" facet: the analysis built for one `Reservations` record, carried across an
/// incremental reparse into its seed with the blocks the batch made dirty.
struct ReservedColumns
    : columns::ColumnsFacet<ReservedColumns, rules::Reservations, &columns::remap_reservations_after_edit> {
  /// The band side's plan of the module's top-level sequence, as the planning of this analysis
  /// made it (null when it made none). It belongs to this model alone: it is never carried.
  std::shared_ptr<const columns::PlannerMemo> band_plan;
};

/// The seed a reparse leaves for the next model's "columns" analysis.
using ReservedColumnsSeed = columns::ColumnsSeed<rules::Reservations>;

/// The "columns" analysis of `ctx` from the analysis of the previous text carried in `seed`
/// (built under `reservations`): only the blocks the last batch dirtied, the blocks with a
/// planned order and those of the previous reordered rows are scanned again; every other row is
/// kept with its slots and gap shifts. It holds the rows, slots and gap shifts of
/// `build_reservations` of `ctx` (kept rows come first). When what the analysis reads beyond
/// its blocks (`context_key`) differs from the seed's, or the file has suppressions, it is a
/// build.
ColumnsAnalysis rebuild_reservations(const rules::Reservations& reservations,
                                     const columns::CarriedColumns& seed, const source::SourceContext& ctx);

/// What a "columns" analysis measured with `measurer` reads beyond the statements it measures:
/// whether the file has suppressions, and the parameter lists of the functions its calls resolve
/// to (a keywordable call is never joined), in no particular order.
uint64_t context_key(const ReservationMeasurer& measurer);

/// The "columns" analysis of `ctx` under `reservations`, as the facet initialises it: a rebuild
/// from the seed when the seed was built under an equal record, else a build.
ColumnsAnalysis init_columns(const rules::Reservations& reservations, const source::SourceContext& ctx);

/// The "columns" analysis of `ctx` for `reservations`: built (or rebuilt from the seed) on first
/// use (trace "build\tcolumns") and shared while the asked record compares equal; another record gets a
/// build of its own, not stored.
source::FacetRef<ReservedColumns> carried_columns(const source::SourceContext& ctx,
                                                  const rules::Reservations& reservations);

/// The band side's plan of the top-level sequence that the "columns" analysis of `ctx` made, when
/// its slot is filled under a record whose band-constants settings equal `bands`; null when the
/// slot is empty, was filled under other settings or its planning made no such plan. Builds
/// nothing.
const columns::PlannerMemo* filled_band_plan(const source::SourceContext& ctx,
                                             const rules::BandConstantsSettings& bands);

/// False when no slot of the "columns" analysis can hold `offset`, which needs no analysis: a
/// slot runs from the value after an equals anchor (`=`, or an augmented operator such as `+=`)
/// to the end of that anchor's line, so the row before `offset` then holds no "=" but those of
/// comparisons. True says only that the analysis must be asked.
///   x = (a + b)   offset of "(": true          assert a == b, (c)   offset of "(": false
bool slot_may_hold(std::string_view text, uint32_t offset);

/// The row shifts the "columns" analysis forecasts for `ctx` under `reservations`, as an align
/// walker's row shifts: every gap shift copied as (gap, line start, shift), sorted by line start,
/// then by gap start.
std::vector<aligner::RowShift> reserved_column_shifts(const source::SourceContext& ctx,
                                                      const rules::Reservations& reservations);

/// `reserved_column_shifts` without building the analysis when the model holds neither it nor
/// a seed to rebuild it from under `reservations`: a gap shift is one equals member's alone, so
/// the members `scan_equals_members` finds give them, with no move planned, no value measured
/// and no break simulated. For a reader of the gap shifts alone (align-colons).
std::vector<aligner::RowShift> scanned_column_shifts(const source::SourceContext& ctx,
                                                     const rules::Reservations& reservations);

}  // namespace velin::primitives::reserve
