// The statement orders the reordering rules (band-constants, alphabetize-siblings) will leave
// behind, which the "columns" analysis forms its runs in. Each side is a planner its rule's
// module installs; while none is installed a side answers "no moves".
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "rules/rule/settings.h"
#include "source/source_context.h"

namespace velin::primitives::reserve {

/// One statement of a block in its planned order.
struct PlannedEntry {
  uint32_t index = 0;      // the statement's index within its block
  bool line_flag = false;  // it starts on the line below the previous statement of the order

  bool operator==(const PlannedEntry&) const = default;
};

/// The planned order of every block a reordering rule will reorder, keyed by the start offset of
/// the block's first statement (in source order).
using PlannedMoves = std::unordered_map<uint32_t, std::vector<PlannedEntry>>;

/// Adds the blocks one reordering rule will reorder in `ctx` under `reservations` to `moves`.
using MovesPlanner = void (*)(const rules::Reservations& reservations, const source::SourceContext& ctx,
                              PlannedMoves& moves);

/// Makes `planner` the band-constants side (asked when `reservations.bands` is present), or the
/// alphabetize-siblings side (`reservations.sorts`). Safe to call from any thread; installing
/// the same planner again is harmless.
void install_band_moves(MovesPlanner planner);
void install_sort_moves(MovesPlanner planner);

/// The planned moves of both sides; empty while neither side is installed or asked.
PlannedMoves planned_moves(const rules::Reservations& reservations, const source::SourceContext& ctx);

}  // namespace velin::primitives::reserve
