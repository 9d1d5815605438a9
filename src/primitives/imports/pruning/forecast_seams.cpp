#include "primitives/imports/pruning/forecast_seams.h"

#include <memory>

#include "rules/reflow_imports/reflow_imports.h"

namespace velin::primitives::imports {

std::optional<BandForecast> forecast_band_plan(const rules::BandConstantsSettings&, const source::SourceContext&,
                                               source::Statements, bool) {
  return std::nullopt;
}

range::KeptMembersPlanner kept_members_planner(const rules::ReflowImportsSettings& reflow,
                                               const source::SourceContext& source) {
  // The module body is planned once, on the first question; copies of the planner share it.
  auto planner = std::make_shared<rules::reflow_imports::PrunedImportPlanner>(reflow, source);
  return [planner](size_t statement_index) { return (*planner)(statement_index); };
}

}  // namespace velin::primitives::imports
