/*
 * Keeps one process-wide planner slot for each reordering side and asks the filled ones for their
 * moves. Installing stores with release and planning loads with acquire, so a thread that sees a
 * planner also sees what the installer wrote before storing it.
 */
#include "primitives/reserve/moves.h"

#include <atomic>

namespace velin::primitives::reserve {
namespace {

std::atomic<MovesPlanner> band_planner{nullptr};
std::atomic<MovesPlanner> sort_planner{nullptr};

}  // namespace

void install_band_moves(MovesPlanner planner) { band_planner.store(planner, std::memory_order_release); }
void install_sort_moves(MovesPlanner planner) { sort_planner.store(planner, std::memory_order_release); }

PlannedMoves planned_moves(const rules::Reservations& reservations, const source::SourceContext& ctx,
                           PlanMemos memos) {
  PlannedMoves moves;
  if (reservations.bands && !ctx.module().body.empty()) {
    if (MovesPlanner planner = band_planner.load(std::memory_order_acquire)) planner(reservations, ctx, moves, memos);
  }
  // The sort side is asked second and gets the same map, which by then holds what the band side
  // added.
  if (reservations.sorts) {
    if (MovesPlanner planner = sort_planner.load(std::memory_order_acquire)) planner(reservations, ctx, moves, memos);
  }
  return moves;
}

}  // namespace velin::primitives::reserve
