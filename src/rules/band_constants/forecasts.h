// band-constants' forecasts. To the import drops: the order it will give the module body and the
// import runs of its bands, so that the rules which remove imports before band-constants runs
// judge positions and landings by the order it will leave. To the "columns" analysis: the
// statement orders it plans, which the analysis forms its runs in. To reflow-imports: the import
// runs of its bands and the comments it moves.
#pragma once

#include <cstdint>
#include <optional>

#include "rule_base/settings.h"
#include "rule_primitives/import_pruning/forecast_seams.h"
#include "rule_primitives/reserve/moves.h"
#include "source/forecasters.h"
#include "source/source_context.h"
#include "source/statement_queries.h"

namespace velin::rules::band_constants {

/// The band forecast of `body` (the module body) in the drops' terms: the new order as module
/// body indices and one run per band that holds imports; none when the band plan gives none.
std::optional<primitives::imports::BandForecast> import_forecast(const BandConstantsSettings& settings,
                                                                 const source::SourceContext& source,
                                                                 source::Statements body,
                                                                 bool future_annotations);

/// The band forecast of `statements` (module level, from `lower_bound`) in reflow-imports'
/// terms: the import runs of the bands, in the order the plan records them, and the comment
/// moves; none when the band plan gives none.
std::optional<primitives::imports::BandImportsForecast> imports_forecast(
    const BandConstantsSettings& settings, const source::SourceContext& source, source::Statements statements,
    uint32_t lower_bound, bool future_annotations);

/// The band-constants side of the planned moves: every block `planned_band_ranges` plans for the
/// module's statements under `reservations.bands` (present), inserted into `moves` unless a block
/// is already planned there. It keeps the footprints its member sorts took in `memos.next` and
/// reads those of the last model from `memos.previous`.
void band_moves(const Reservations& reservations, const source::SourceContext& ctx,
                primitives::reserve::PlannedMoves& moves, primitives::reserve::PlanMemos memos);

/// Puts them into `table`: `import_forecast` as the drops' band planner, `imports_forecast` as
/// reflow-imports' band planner, `band_moves` as the band side of the planned moves.
void add_forecasters(source::Forecasters& table);

}  // namespace velin::rules::band_constants
