#include "primitives/imports/pruning/forecast_seams.h"

namespace velin::primitives::imports {

std::optional<BandForecast> forecast_band_plan(const rules::BandConstantsSettings&, const source::SourceContext&,
                                               source::Statements, bool) {
  return std::nullopt;
}

range::KeptMembersPlanner kept_members_planner(const rules::ReflowImportsSettings&, const source::SourceContext&) {
  return {};
}

}  // namespace velin::primitives::imports
