// band-constants' answer to the import drops: the order it will give the module body and the
// import runs of its bands, handed to the drops' seam so that the rules which remove imports
// before band-constants runs judge positions and landings by the order it will leave.
#pragma once

#include <optional>

#include "primitives/imports/pruning/forecast_seams.h"
#include "rules/rule/settings.h"
#include "source/source_context.h"
#include "source/statement_queries.h"

namespace velin::rules::band_constants {

/// The band forecast of `body` (the module body) in the drops' terms: the new order as module
/// body indices and one run per band that holds imports; none when the band plan gives none.
std::optional<primitives::imports::BandForecast> import_forecast(const BandConstantsSettings& settings,
                                                                 const source::SourceContext& source,
                                                                 source::Statements body, bool future_annotations);

/// Installs `import_forecast` as the drops' band planner.
void install_import_forecast();

}  // namespace velin::rules::band_constants
