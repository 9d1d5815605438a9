#include "primitives/imports/pruning/forecast_seams.h"

#include <atomic>

namespace velin::primitives::imports {
namespace {

std::atomic<BandPlanner> installed_band_planner{nullptr};

}  // namespace

void install_band_planner(BandPlanner planner) { installed_band_planner.store(planner, std::memory_order_release); }

std::optional<BandForecast> forecast_band_plan(const rules::BandConstantsSettings& bands,
                                               const source::SourceContext& source, source::Statements body,
                                               bool future_annotations) {
  BandPlanner planner = installed_band_planner.load(std::memory_order_acquire);
  if (planner == nullptr) return std::nullopt;
  return planner(bands, source, body, future_annotations);
}

range::KeptMembersPlanner kept_members_planner(const rules::ReflowImportsSettings&, const source::SourceContext&) {
  return {};
}

}  // namespace velin::primitives::imports
