/*
 * Keeps two planner callbacks in process-wide atomic slots, to be installed at run time and called
 * through the functions here. Installs store with release and calls load with acquire, so what the
 * installing thread wrote beforehand is visible to the caller. Before an install, the forecast is
 * none and the kept-members planner is a default one.
 */
#include "primitives/imports/pruning/forecast_seams.h"

#include <atomic>

namespace velin::primitives::imports {
namespace {

std::atomic<BandPlanner> installed_band_planner{nullptr};
std::atomic<KeptMembersPlannerMaker> installed_kept_members_maker{nullptr};

}  // namespace

void install_band_planner(BandPlanner planner) { installed_band_planner.store(planner, std::memory_order_release); }

std::optional<BandForecast> forecast_band_plan(const rules::BandConstantsSettings& bands,
                                               const source::SourceContext& source, source::Statements body,
                                               bool future_annotations) {
  // One load into a local, so the null test and the call use the same value.
  BandPlanner planner = installed_band_planner.load(std::memory_order_acquire);
  if (planner == nullptr) return std::nullopt;
  return planner(bands, source, body, future_annotations);
}

void install_kept_members_planner(KeptMembersPlannerMaker maker) {
  installed_kept_members_maker.store(maker, std::memory_order_release);
}

range::KeptMembersPlanner kept_members_planner(const rules::ReflowImportsSettings& reflow,
                                               const source::SourceContext& source) {
  KeptMembersPlannerMaker maker = installed_kept_members_maker.load(std::memory_order_acquire);
  if (maker == nullptr) return {};
  return maker(reflow, source);
}

}  // namespace velin::primitives::imports
