// The planners through which the "columns" analysis learns the statement orders the reordering
// rules will leave behind. The analysis sits below the rules, so the planners are handed to it
// from here, above both.
#pragma once

#include "primitives/reserve/moves.h"

namespace velin::rules::all {

/// The band-constants side of the planned moves: every block `planned_band_ranges` plans for the
/// module's statements under `reservations.bands` (present), inserted into `moves` unless a block
/// is already planned there. It keeps the footprints its member sorts took in `memos.next` and
/// reads those of the last model from `memos.previous`.
void band_moves(const Reservations& reservations, const source::SourceContext& ctx,
                primitives::reserve::PlannedMoves& moves, primitives::reserve::PlanMemos memos);

/// Installs every planner this layer holds (`band_moves`); harmless to repeat.
void install_planned_moves();

}  // namespace velin::rules::all
