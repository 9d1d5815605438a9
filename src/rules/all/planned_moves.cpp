/*
 * Tells the "columns" analysis which statement order band-constants will leave.
 * `install_planned_moves` hands `band_moves` down as a callback; a call plans the top-level
 * statements and copies the planned ranges into the caller's map. Footprints taken on the way pass
 * from one model to the next in a `BandMemo`, which the caller holds by its base type.
 */
#include "rules/all/planned_moves.h"

#include <memory>

#include "primitives/imports/runs.h"
#include "rules/band_constants/plan.h"
#include "source/context_queries.h"
#include "support/check.h"

namespace velin::rules::all {

namespace {

/// What the band side keeps between models: the footprints of the statements its member sorts
/// compared, with the model's file their places are read in.
struct BandMemo final : primitives::columns::PlannerMemo {
  // Shared ownership keeps the file alive as long as the memo, whose footprints mean nothing
  // without it.
  std::shared_ptr<const source::SourceFile> file;
  band_constants::FootprintMemo footprints;
};

}  // namespace

void band_moves(const Reservations& reservations, const source::SourceContext& ctx,
                primitives::reserve::PlannedMoves& moves, primitives::reserve::PlanMemos memos) {
  VELIN_CHECK(reservations.bands.has_value(), "invariant: the band side is asked only when band-constants runs");
  const source::Statements body = source::top_level_statements(ctx);
  if (body.empty()) return;
  // Only this side fills `bands`, always with a `BandMemo`.
  const auto* previous = memos.previous != nullptr ? static_cast<const BandMemo*>(memos.previous->bands.get()) : nullptr;
  std::shared_ptr<BandMemo> next = memos.next != nullptr ? std::make_shared<BandMemo>() : nullptr;
  if (next != nullptr) next->file = ctx.shared_file();
  const band_constants::BandContext context{
      .settings = *reservations.bands,
      .source = ctx,
      .future_annotations = primitives::imports::has_future_annotations(body),
      .footprints = {.previous = previous != nullptr ? &previous->footprints : nullptr,
                     .next = next != nullptr ? &next->footprints : nullptr,
                     .text = ctx.text()}};
  band_constants::PlannedRanges ranges;
  band_constants::planned_band_ranges(context, body, 0, ranges);
  // Handed over only after planning, because `context` points into `next` until then. A memo
  // without entries is not stored.
  if (next != nullptr && !next->footprints.entries.empty()) memos.next->bands = std::move(next);
  for (auto& [start, pairs] : ranges) {
    std::vector<primitives::reserve::PlannedEntry> entries;
    entries.reserve(pairs.size());
    for (const auto& [index, line_flag] : pairs) {
      entries.push_back({.index = static_cast<uint32_t>(index), .line_flag = line_flag});
    }
    // `try_emplace` leaves a block already planned at `start` as it was.
    moves.try_emplace(start, std::move(entries));
  }
}

void install_planned_moves() { primitives::reserve::install_band_moves(&band_moves); }

}  // namespace velin::rules::all
