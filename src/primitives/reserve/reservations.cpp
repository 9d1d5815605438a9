/*
 * Builds the "columns" analysis and hands it out as a facet. A request for row shifts goes to
 * carried_columns, whose callback reaches build_reservations through init_columns. The build
 * collects the pending edits, completes a measurer from them, asks for the planned statement
 * orders, scans the blocks and simulates the aligner on the scan. Each step reads results of
 * earlier ones, so their order is fixed.
 */
#include "primitives/reserve/reservations.h"

#include <algorithm>
#include <memory>

#include "primitives/call_keywords/call_keywords.h"
#include "primitives/pending/pending_edits.h"

namespace velin::primitives::reserve {

ColumnsAnalysis build_reservations(const rules::Reservations& reservations, const source::SourceContext& ctx) {
  // The last step dereferences the settings, so this exit has to come before any other work.
  if (!reservations.settings) return {};
  const pending::PendingEdits pending = pending::pending_edits(ctx, reservations.fstrings, reservations.stranding);
  ReservationMeasurer measurer{.one_row = reservations.one_row,
                               .colons = reservations.colons,
                               .forecast = pending.forecast,
                               .context = ctx};
  measurer.one_row.rejoin.targets = call_keywords::rejoin_targets(ctx);
  // The measurer gets its own shared copy of the edits. With no f-string edits, rewrites.list
  // stays as one_row brought it.
  if (!pending.fstrings->edits.empty()) {
    measurer.one_row.rewrites.list = std::make_shared<const std::vector<edit::Edit>>(pending.fstrings->edits);
  }
  const PlannedMoves moves = planned_moves(reservations, ctx);
  const BlockScan scan = scan_blocks(reservations, measurer, moves);
  return simulate_aligner_breaks(*reservations.settings, measurer, scan);
}

ColumnsAnalysis rebuild_reservations(const rules::Reservations& reservations, const columns::CarriedColumns& seed,
                                     const source::SourceContext& ctx) {
  (void)seed;
  return build_reservations(reservations, ctx);
}

ColumnsAnalysis init_columns(const rules::Reservations& reservations, const source::SourceContext& ctx) {
  const source::FacetView<ReservedColumnsSeed> seed = source::peek_facet<ReservedColumnsSeed>(ctx);
  if (seed && *seed.key() == reservations) return rebuild_reservations(reservations, *seed.analysis, ctx);
  return build_reservations(reservations, ctx);
}

source::FacetRef<ReservedColumns> carried_columns(const source::SourceContext& ctx,
                                                  const rules::Reservations& reservations) {
  return source::facet<ReservedColumns>(ctx, reservations, [&](const rules::Reservations& key) {
    ReservedColumns columns;
    // Assigning through the base fills the whole facet, since ReservedColumns adds only a static
    // id and a type alias.
    static_cast<ColumnsAnalysis&>(columns) = init_columns(key, ctx);
    return columns;
  });
}

std::vector<aligner::RowShift> reserved_column_shifts(const source::SourceContext& ctx,
                                                      const rules::Reservations& reservations) {
  source::FacetRef<ReservedColumns> columns = carried_columns(ctx, reservations);
  std::vector<aligner::RowShift> shifts;
  shifts.reserve(columns->gap_shifts.size());
  for (const columns::GapShift& g : columns->gap_shifts) {
    shifts.push_back(aligner::RowShift{.gap = g.gap, .line_start = g.line_start, .shift = g.shift});
  }
  std::sort(shifts.begin(), shifts.end(), [](const aligner::RowShift& a, const aligner::RowShift& b) {
    return a.line_start != b.line_start ? a.line_start < b.line_start : a.gap.start < b.gap.start;
  });
  return shifts;
}

}  // namespace velin::primitives::reserve
