#include "rules/band_constants/band_constants.h"

#include "primitives/imports/runs.h"
#include "rule_primitives/reserve/reservations.h"
#include "rules/band_constants/bander.h"
#include "rules/band_constants/plan.h"
#include "source/context_queries.h"
#include "support/check.h"

namespace velin::rules::band_constants {

std::vector<diagnostics::Fix> BandConstants::rewrite(const source::SourceContext& source) const {
  const source::Statements body = source::top_level_statements(source);
  if (body.empty()) return {};
  const BandContext context{settings(), source, primitives::imports::has_future_annotations(body)};
  // The "columns" analysis of this model may have planned the same sequence under the same
  // settings already (the band side of its planned moves): that plan is taken, not made again.
  // Only the band side leaves a plan there, always a `TopLevelPlan` of the top-level statements.
  const auto* kept =
      static_cast<const TopLevelPlan*>(primitives::reserve::filled_band_plan(source, settings()));
  VELIN_CHECK(kept == nullptr || (kept->plan.statements.data() == body.data() &&
                                  kept->plan.statements.size() == body.size()),
              "invariant: the kept plan is of the model's top-level statements");
  const BandPlan plan = plan_band_members(context, body, 0, kept != nullptr ? &kept->plan : nullptr);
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
