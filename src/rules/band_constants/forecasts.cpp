/*
 * Answers other rules' questions about what band-constants will do, by running its planner without
 * writing fixes. Both import forecasts plan the bands afresh on each call and translate the
 * records into the shared import types; one adds the new statement order, the other the comment
 * moves. Registration puts these two and the planned moves into one table.
 */
#include "rules/band_constants/forecasts.h"

#include <utility>

#include "rules/band_constants/plan.h"

namespace velin::rules::band_constants {

std::optional<primitives::imports::BandForecast> import_forecast(const BandConstantsSettings& settings,
                                                                 const source::SourceContext& source,
                                                                 source::Statements body,
                                                                 bool future_annotations) {
  // The module body has no text before it to leave out, hence the lower bound of 0. There is no
  // plan when two statements share a line or no analysis is formed.
  std::optional<BandForecast> plan = plan_bands(settings, source, body, 0, future_annotations);
  if (!plan) return std::nullopt;
  primitives::imports::BandForecast forecast;
  forecast.order.assign(plan->order.begin(), plan->order.end());
  forecast.import_runs.reserve(plan->import_records.size());
  for (ImportBandRecord& record : plan->import_records) {
    // `imports` stays in source order. If imports 3 and 4 swap without grouping, `anchor` is 3 and
    // `first` is 4; if the sort is refused, both are 3.
    forecast.import_runs.push_back(primitives::imports::BandImportRun{
        .imports = std::move(record.imports), .anchor = record.anchor, .first = record.first});
  }
  return forecast;
}

std::optional<primitives::imports::BandImportsForecast> imports_forecast(
    const BandConstantsSettings& settings, const source::SourceContext& source, source::Statements statements,
    uint32_t lower_bound, bool future_annotations) {
  std::optional<BandForecast> plan =
      plan_bands(settings, source, statements, lower_bound, future_annotations);
  if (!plan) return std::nullopt;
  primitives::imports::BandImportsForecast forecast;
  forecast.import_runs.reserve(plan->import_records.size());
  for (ImportBandRecord& record : plan->import_records) {
    forecast.import_runs.push_back(primitives::imports::BandImportRun{
        .imports = std::move(record.imports), .anchor = record.anchor, .first = record.first});
  }
  // The plan is local, so its lists can be moved out instead of copied.
  forecast.comment_moves = std::move(plan->comment_moves);
  return forecast;
}

void add_forecasters(source::Forecasters& table) {
  // Only function addresses are stored, so nothing is planned until a slot is called.
  table.with<primitives::imports::BandPlanSlot>(&import_forecast);
  table.with<primitives::imports::BandImportsSlot>(&imports_forecast);
  table.with<primitives::reserve::BandMovesSlot>(&band_moves);
}

}  // namespace velin::rules::band_constants
