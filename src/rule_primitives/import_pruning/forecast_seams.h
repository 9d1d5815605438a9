// What the import drops and the inert-import tests need to know of two rules that run later in
// the same pipeline, behind one narrow seam each, both slots of the model's forecasters
// (source/forecasters.h):
//
// - band-constants may reorder the module body: `forecast_band_plan` gives the order it will give
//   and the import runs of its bands (each with the import its comments stay on and the import
//   that sorts first). band-constants' module holds the planner (`BandPlanSlot`); while the slot
//   is empty it gives none: every statement keeps its position and the runs are the plain
//   import runs. The same planner gives reflow-imports, which runs before band-constants, the
//   import runs of the bands and the comments they move (`forecast_band_imports`,
//   `BandImportsSlot`).
// - reflow-imports may keep some members of a pruned `from` import on its first row:
//   `kept_members_planner` gives the planner `pruned_member_ranges` consults, the answers of
//   reflow-imports' import layout planner (`reflow_pruned_import`), which reflow-imports'
//   module holds (`KeptMembersSlot`); while the slot is empty nothing is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "primitives/range/ranges.h"
#include "rule_base/rule_settings.h"
#include "source/forecasters.h"
#include "source/statement_queries.h"

namespace velin::source {
class SourceContext;
}

namespace velin::primitives::imports {

/// The imports of one band, in source order, with the import that keeps the band's leading
/// comments (`anchor`) and the import that sorts first in the band (`first`): module body
/// indices.
struct BandImportRun {
  std::vector<size_t> imports;
  size_t anchor = 0;
  size_t first = 0;
};

/// The order band-constants will give a module body.
struct BandForecast {
  std::vector<size_t> order;  // current positions, in their new order
  std::vector<BandImportRun> import_runs;
};

/// The forecast of band-constants over `body` (the module body), or none when it cannot plan it
/// (or `source`'s forecasters hold no planner).
std::optional<BandForecast> forecast_band_plan(const rules::BandConstantsSettings& bands,
                                               const source::SourceContext& source, source::Statements body,
                                               bool future_annotations);

/// What band-constants' module forecasts with: `forecast_band_plan` with the same arguments.
using BandPlanner = std::optional<BandForecast> (*)(const rules::BandConstantsSettings& bands,
                                                    const source::SourceContext& source,
                                                    source::Statements body, bool future_annotations);

/// The forecasters' slot of band-constants' planner.
struct BandPlanSlot {
  static constexpr source::ForecasterId kId = source::ForecasterId::kBandPlan;
  using Function = BandPlanner;
};

/// A comment block band-constants moves from the block of statement `from` to statement `to`
/// (indices into the statements planned), at [start, end) of the text. `detached`: it sat right
/// under `to` with a blank line below it; `fits`: it still fits the code width as a trailing
/// comment of `to`.
struct BandCommentMove {
  size_t from = 0;
  size_t to = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  bool detached = false;
  bool fits = false;
  bool operator==(const BandCommentMove&) const = default;
};

/// What reflow-imports reads of band-constants' plan of a module-level sequence: the import runs
/// of its bands and the comments it moves.
struct BandImportsForecast {
  std::vector<BandImportRun> import_runs;
  std::vector<BandCommentMove> comment_moves;
};

/// band-constants' plan of `statements` (module level, whose first block starts no earlier than
/// `lower_bound`) as reflow-imports reads it, or none when it cannot plan them (or `source`'s
/// forecasters hold no planner).
std::optional<BandImportsForecast> forecast_band_imports(const rules::BandConstantsSettings& bands,
                                                         const source::SourceContext& source,
                                                         source::Statements statements, uint32_t lower_bound,
                                                         bool future_annotations);

/// What band-constants' module forecasts with: `forecast_band_imports` with the same arguments.
using BandImportsPlanner = std::optional<BandImportsForecast> (*)(const rules::BandConstantsSettings& bands,
                                                                  const source::SourceContext& source,
                                                                  source::Statements statements,
                                                                  uint32_t lower_bound,
                                                                  bool future_annotations);

/// The forecasters' slot of band-constants' plan as reflow-imports reads it.
struct BandImportsSlot {
  static constexpr source::ForecasterId kId = source::ForecasterId::kBandImports;
  using Function = BandImportsPlanner;
};

/// What reflow-imports' module forecasts with: `kept_members_planner` with the same arguments.
using KeptMembersPlannerMaker = range::KeptMembersPlanner (*)(const rules::ReflowImportsSettings& reflow,
                                                              const source::SourceContext& source);

/// The forecasters' slot of reflow-imports' kept-members planner.
struct KeptMembersSlot {
  static constexpr source::ForecasterId kId = source::ForecasterId::kKeptMembers;
  using Function = KeptMembersPlannerMaker;
};

/// The planner of the members reflow-imports keeps on a pruned import's first row: for a module
/// body index, the members it writes on that statement's first row when it splits it, or none.
/// Empty while `source`'s forecasters hold no maker. `reflow` and `source` must outlive it.
range::KeptMembersPlanner kept_members_planner(const rules::ReflowImportsSettings& reflow,
                                               const source::SourceContext& source);

}  // namespace velin::primitives::imports
