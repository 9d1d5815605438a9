/*
 * Gathers the planned statement orders by running the installed band planner, then the sort
 * planner, over one shared map.
 */
#include "rule_primitives/reserve/moves.h"

namespace velin::primitives::reserve {

PlannedMoves planned_moves(const rules::Reservations& reservations, const source::SourceContext& ctx,
                           PlanMemos memos) {
  PlannedMoves moves;
  // Found once here, since each planner gets its own copy of `memos`.
  if (!memos.ends && memos.previous != nullptr && memos.previous_text != nullptr) {
    memos.ends = memos.previous_text->ends(ctx.text());
  }
  if (reservations.bands && !ctx.module().body.empty()) {
    if (MovesPlanner planner = ctx.forecasters().get<BandMovesSlot>())
      planner(reservations, ctx, moves, memos);
  }
  // `moves` already holds the band side's blocks here, and the map keeps one order per block
  // start.
  if (reservations.sorts) {
    if (MovesPlanner planner = ctx.forecasters().get<SortMovesSlot>())
      planner(reservations, ctx, moves, memos);
  }
  return moves;
}

}  // namespace velin::primitives::reserve
