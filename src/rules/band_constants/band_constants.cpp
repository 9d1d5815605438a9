#include "rules/band_constants/band_constants.h"

#include "primitives/imports/runs.h"
#include "rules/band_constants/bander.h"
#include "rules/band_constants/plan.h"
#include "source/context_queries.h"

namespace velin::rules::band_constants {

std::vector<diagnostics::Fix> BandConstants::rewrite(const source::SourceContext& source) const {
  const source::Statements body = source::top_level_statements(source);
  if (body.empty()) return {};
  const BandContext context{settings(), source, primitives::imports::has_future_annotations(body)};
  const BandPlan plan = plan_band_members(context, body, 0);
  const bool notebook = !source.cell_boundaries().empty();
  bool assemble = notebook || plan.has_rendering();
  if (plan.analysis && !assemble) {
    assemble = !primitives::orderer::is_identity(plan.order);
    for (size_t i = 0; i < body.size() && !assemble; ++i) assemble = tier_needs_separation(plan, i);
  }
  if (!assemble) return {};
  return assemble_band_plan(plan);
}

}  // namespace velin::rules::band_constants
