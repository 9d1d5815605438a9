// Call seating: the planner of reflow-calls and the "seating" analysis other rules read.
//
// The planner walks the calls of a file (or of one node a caller is about to write elsewhere)
// with a `CallSeater` and returns the edits reflow-calls would make. Other layout rules ask it
// where reflow-calls seats the calls inside text they move (`seat_moved_span`), how it would
// seat one call or expression (`SeatingQuery`), and whether it keeps a call unchanged inside a
// pending f-string rewrite (`seated_call_covers`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/seater.h"
#include "primitives/travel/travel.h"
#include "rule_base/rule_settings.h"
#include "source/facet.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::layout {

using rules::ReflowCallsSettings;

/// The "seating" analysis: the ranges reflow-calls keeps on one row inside pending f-string
/// rewrites and the placements recorded by seaters of one node, with the edits of that
/// whole-file run (the rule's own plan for the model, which a seating output does not change).
struct Seating : SeatingRecord {
  static constexpr source::FacetId kFacetId = source::FacetId::kSeating;
  using Settings = ReflowCallsSettings;

  std::vector<Edit> edits;
};

/// How the planner is asked: the whole file, one call's argument list (`arguments`), or one
/// expression (`expr`) seated at a fixed place.
struct SeatingQuery {
  enum Kind : uint32_t { kWholeFile = 0, kRenderCall = 1, kVisitExpr = 2 };
  Kind kind = kWholeFile;
  TextRange span;
  uint64_t start_column = 0;
  uint64_t fixed_base = 0;
  int64_t shift = 0;
  uint64_t extra_tail = 0;
  const syntax::ExprCall* call = nullptr;  // kRenderCall
  const syntax::Expr* expr = nullptr;      // kVisitExpr
};

/// The edits reflow-calls makes for `query` (sorted by start); with `seating`, what the seaters
/// record is written there.
std::vector<Edit> plan_call_reflows(const ReflowCallsSettings& settings, const source::SourceContext& ctx,
                                    const SeatingQuery& query, SeatingCell* seating);

/// The "seating" analysis of `ctx` for `settings`: a whole-file planner run with a seating
/// output, its edits kept beside it; built once per model and record.
source::FacetRef<Seating> carried_seating(const source::SourceContext& ctx,
                                          const ReflowCallsSettings& settings);

/// The whole-file plan of reflow-calls for `ctx`: the edits of the "seating" analysis when a
/// reader has already built it under `settings`, else a planner run of its own (which fills
/// nothing, so that a model no reader asks seating of never pays for the record).
std::vector<Edit> whole_file_call_reflows(const ReflowCallsSettings& settings,
                                          const source::SourceContext& ctx);

/// The text of [start, end) (holding `node`) as it reads once moved to `target` with its calls
/// re-seated for the new column: none when no call changes (the caller moves the text itself)
/// or when a multi-line string inside would have to move. `shared` is the caller's seating
/// context; `extra_tail` the width that follows the span on its last row.
std::optional<std::string> seat_moved_span(const SeatingContext& shared, const syntax::Expr& node,
                                           uint32_t start, uint32_t end,
                                           const primitives::travel::TravelTarget& target,
                                           uint64_t extra_tail);

/// The text of [start, end) moved to `target`: `seat_moved_span`'s when a call changes, else
/// the source text with its continuation rows moved (`travel_span`), planned once for both.
std::string seat_or_move_span(const SeatingContext& shared, const syntax::Expr& node, uint32_t start,
                              uint32_t end, const primitives::travel::TravelTarget& target,
                              uint64_t extra_tail);

/// True for the nodes other than calls that the seaters hand to reflow-collections' layout:
/// displays, subscripts and comprehensions.
bool is_seated_collection(syntax::ExprKind kind);

/// True when reflow-calls keeps [start, end) as written inside a pending f-string rewrite.
bool seated_call_covers(const ReflowCallsSettings& settings, const source::SourceContext& ctx, uint32_t start,
                        uint32_t end);

}  // namespace velin::layout
