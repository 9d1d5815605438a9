/*
 * Looks up a planner function pointer in the source's forecasters on each call and forwards the
 * arguments unchanged, turning an unfilled slot into an empty answer instead of a call through
 * null.
 */
#include "rule_primitives/import_pruning/forecast_seams.h"

#include "source/source_context.h"

namespace velin::primitives::imports {

std::optional<BandForecast> forecast_band_plan(const rules::BandConstantsSettings& bands,
                                               const source::SourceContext& source, source::Statements body,
                                               bool future_annotations) {
  BandPlanner planner = source.forecasters().get<BandPlanSlot>();
  // The caller cannot tell this from a planner that declined: `drop_span` then falls back to the
  // plain runs of `import_runs`.
  if (planner == nullptr) return std::nullopt;
  return planner(bands, source, body, future_annotations);
}

std::optional<BandImportsForecast> forecast_band_imports(const rules::BandConstantsSettings& bands,
                                                         const source::SourceContext& source,
                                                         source::Statements statements, uint32_t lower_bound,
                                                         bool future_annotations) {
  BandImportsPlanner planner = source.forecasters().get<BandImportsSlot>();
  if (planner == nullptr) return std::nullopt;
  return planner(bands, source, statements, lower_bound, future_annotations);
}

range::KeptMembersPlanner kept_members_planner(const rules::ReflowImportsSettings& reflow,
                                               const source::SourceContext& source) {
  KeptMembersPlannerMaker maker = source.forecasters().get<KeptMembersSlot>();
  // An empty planner tests false, so `DropApplier` hands `pruned_member_ranges` a null pointer
  // instead of it.
  if (maker == nullptr) return {};
  // Only the maker runs here; `DropApplier` asks once per run and reuses the planner it returns
  // for all its drops.
  return maker(reflow, source);
}

}  // namespace velin::primitives::imports
