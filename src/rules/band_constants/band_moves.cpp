// The band-constants side of the planned moves the "columns" analysis forms its runs in.
#include <memory>
#include <string_view>

#include "primitives/imports/runs.h"
#include "rule_primitives/reserve/moves.h"
#include "rules/band_constants/forecasts.h"
#include "rules/band_constants/plan.h"
#include "source/context_queries.h"
#include "support/check.h"

namespace velin::rules::band_constants {
namespace {

/// What the band side keeps between models: the footprints of the statements its member sorts
/// compared, and the layouts of the top-level statements (none when two of them share a line,
/// the module has notebook cells or no two of them may join a run).
struct BandMemo final : primitives::columns::PlannerMemo {
  FootprintMemo footprints;
  std::vector<StatementLayout> layouts;
};

}  // namespace

void band_moves(const Reservations& reservations, const source::SourceContext& ctx,
                primitives::reserve::PlannedMoves& moves, primitives::reserve::PlanMemos memos) {
  VELIN_CHECK(reservations.bands.has_value(),
              "invariant: the band side is asked only when band-constants runs");
  const source::Statements body = source::top_level_statements(ctx);
  if (body.empty()) return;
  // Only this side fills `bands`, always with a `BandMemo`.
  const auto* previous =
      memos.previous != nullptr ? static_cast<const BandMemo*>(memos.previous->bands.get()) : nullptr;
  std::shared_ptr<BandMemo> next = memos.next != nullptr ? std::make_shared<BandMemo>() : nullptr;
  const PreviousStart previous_start = [&](uint32_t start, uint32_t end) -> std::optional<uint32_t> {
    return memos.ends ? memos.ends->previous_start(start, end) : std::nullopt;
  };
  const PreviousHolds previous_holds = [&](uint32_t start, std::string_view bytes) {
    return memos.previous_text != nullptr && memos.previous_text->holds(ctx.text(), start, bytes);
  };
  // The layouts are read only by the plan of the top-level sequence, which is planned only when
  // it may hold a run.
  if (next != nullptr && primitives::reserve::may_hold_a_run(body)) {
    next->layouts = top_level_layouts(
        ctx, body, reservations.bands->code_width,
        {.layouts = previous != nullptr ? std::span<const StatementLayout>(previous->layouts)
                                        : std::span<const StatementLayout>(),
         .length = memos.previous_text != nullptr ? memos.previous_text->size() : 0,
         .prefix = memos.ends ? memos.ends->prefix : 0,
         .previous_start = previous_start});
  }
  const BandContext context{.settings = *reservations.bands,
                            .source = ctx,
                            .future_annotations = primitives::imports::has_future_annotations(body),
                            .footprints = {.previous = previous != nullptr ? &previous->footprints : nullptr,
                                           .next = next != nullptr ? &next->footprints : nullptr,
                                           .text = ctx.text(),
                                           .previous_start = previous_start,
                                           .previous_holds = previous_holds},
                            .top_level = next != nullptr ? std::span<const StatementLayout>(next->layouts)
                                                         : std::span<const StatementLayout>(),
                            .runs_only = true,
                            .top_level_plan = memos.band_plan};
  PlannedRanges ranges;
  planned_band_ranges(context, body, 0, ranges);
  if (next != nullptr && (!next->footprints.entries.empty() || !next->layouts.empty())) {
    memos.next->bands = std::move(next);
  }
  for (auto& [start, pairs] : ranges) {
    std::vector<primitives::reserve::PlannedEntry> entries;
    entries.reserve(pairs.size());
    for (const auto& [index, line_flag] : pairs) {
      entries.push_back({.index = static_cast<uint32_t>(index), .line_flag = line_flag});
    }
    moves.try_emplace(start, std::move(entries));
  }
}

}  // namespace velin::rules::band_constants
