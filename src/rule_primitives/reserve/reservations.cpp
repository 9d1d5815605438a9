#include "rule_primitives/reserve/reservations.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/pending/pending_edits.h"
#include "source/lines.h"
#include "support/memo_key.h"

namespace velin::primitives::reserve {

namespace {

/// The pending edits and the measurer one build or rebuild reads.
struct Measuring {
  Measuring(const rules::Reservations& reservations, const source::SourceContext& ctx)
      : pending(pending::pending_edits(ctx, reservations.fstrings, reservations.stranding)),
        measurer{.one_row = reservations.one_row,
                 .colons = reservations.colons,
                 .forecast = pending.forecast,
                 .context = ctx} {
    measurer.one_row.rejoin.targets = call_keywords::rejoin_targets(ctx);
    if (!pending.fstrings->edits.empty()) {
      measurer.one_row.rewrites.list =
          std::make_shared<const std::vector<edit::Edit>>(pending.fstrings->edits);
    }
  }
  Measuring(const Measuring&) = delete;
  Measuring& operator=(const Measuring&) = delete;

  const pending::PendingEdits pending;
  ReservationMeasurer measurer;
};

/// The parameter list of `def` as a keywordable call reads it: how many are positional-only,
/// and the names of the ordinary ones.
uint64_t parameters_key(const syntax::StmtFunctionDef& def) {
  if (def.parameters == nullptr) return 1;
  uint64_t h = mix_key(0xcbf29ce484222325ULL, def.parameters->posonlyargs.size());
  for (const syntax::ParameterWithDefault& p : def.parameters->args) {
    h = mix_key(h, std::hash<std::string_view>{}(p.parameter.name.view()));
  }
  return h;
}

/// A build or rebuild of the analysis, with its context key (0 without settings) and the plans
/// its planning kept.
struct Keyed {
  ColumnsAnalysis analysis;
  uint64_t key = 0;
  std::shared_ptr<const PlanMemo> plans;
  std::shared_ptr<const columns::PlannerMemo> band_plan;
};

/// Plans the moves, reading the plans kept by the last model (those `seed` carries; may be null)
/// and keeping this model's in `keyed`.
PlannedMoves plan_moves(const rules::Reservations& reservations, const source::SourceContext& ctx,
                        const columns::CarriedColumns* seed, Keyed& keyed, bool keep = true) {
  if (!keep) return planned_moves(reservations, ctx, {.band_plan = &keyed.band_plan});
  auto next = std::make_shared<PlanMemo>();
  PlanMemos memos{.next = next.get(), .band_plan = &keyed.band_plan};
  if (seed != nullptr && seed->plans != nullptr && seed->plans_text != nullptr) {
    memos.previous = seed->plans.get();
    memos.previous_text = seed->plans_text.get();
  }
  PlannedMoves moves = planned_moves(reservations, ctx, memos);
  if (!next->stretches.empty() || next->bands != nullptr) keyed.plans = std::move(next);
  return moves;
}

Keyed build_measured(const rules::Reservations& reservations, const ReservationMeasurer& measurer,
                     uint64_t key, const columns::CarriedColumns* seed, bool keep = true) {
  Keyed keyed{.key = key};
  const PlannedMoves moves = plan_moves(reservations, measurer.context, seed, keyed, keep);
  const BlockScan scan = scan_blocks(reservations, measurer, moves);
  keyed.analysis = simulate_aligner_breaks(*reservations.settings, measurer, scan);
  return keyed;
}

Keyed rebuild_keyed(const rules::Reservations& reservations, const columns::CarriedColumns& seed,
                    const source::SourceContext& ctx) {
  if (!reservations.settings) return {};
  const Measuring measuring(reservations, ctx);
  const ReservationMeasurer& measurer = measuring.measurer;
  const uint64_t key = context_key(measurer);
  if (key != seed.context_key || !ctx.suppressions().vetoes_nothing()) {
    return build_measured(reservations, measurer, key, &seed);
  }
  RescanScope rescan{.carried = seed.remeasure, .edited = seed.windows};
  for (const columns::ReservedRow& row : seed.analysis.rows) {
    if (row.fresh && row.reordered) rescan.dirty.push_back({row.suite, row.range});
  }
  Keyed keyed{.key = key};
  const PlannedMoves moves = plan_moves(reservations, ctx, &seed, keyed);
  const BlockScan scan = scan_blocks(reservations, measurer, moves, &rescan);
  keyed.analysis =
      simulate_aligner_breaks(*reservations.settings, measurer, scan, aligner::plan_breaks, &seed.analysis);
  return keyed;
}

/// A build. It keeps no plans for the next model: few builds are followed by a rebuild (on a
/// sample of the standard library, 134 builds gave 26 rebuilds), and keeping them, a key per
/// top-level stretch and the layouts of the top-level statements, cost more than the rebuilds
/// after a build saved by them. A rebuild keeps its plans for the rebuild after it.
Keyed build_keyed(const rules::Reservations& reservations, const source::SourceContext& ctx) {
  if (!reservations.settings) return {};
  const Measuring measuring(reservations, ctx);
  return build_measured(reservations, measuring.measurer, context_key(measuring.measurer), nullptr, false);
}

Keyed init_keyed(const rules::Reservations& reservations, const source::SourceContext& ctx) {
  const source::FacetView<ReservedColumnsSeed> seed = source::peek_facet<ReservedColumnsSeed>(ctx);
  if (seed && *seed.key() == reservations) return rebuild_keyed(reservations, *seed.analysis, ctx);
  return build_keyed(reservations, ctx);
}

}  // namespace

uint64_t context_key(const ReservationMeasurer& measurer) {
  uint64_t key = measurer.context.suppressions().vetoes_nothing() ? 0 : 1;
  const rules::RejoinTargets* targets = measurer.one_row.rejoin.targets.get();
  if (targets == nullptr) return key;
  std::unordered_map<const syntax::StmtFunctionDef*, uint64_t> keys;
  for (const auto& [site, def] : targets->references) {
    auto [it, added] = keys.try_emplace(def, 0);
    if (added) it->second = parameters_key(*def);
    key += mix_key(it->second, 0x9e3779b97f4a7c15ULL);
  }
  return key;
}

ColumnsAnalysis build_reservations(const rules::Reservations& reservations,
                                   const source::SourceContext& ctx) {
  return build_keyed(reservations, ctx).analysis;
}

ColumnsAnalysis rebuild_reservations(const rules::Reservations& reservations,
                                     const columns::CarriedColumns& seed, const source::SourceContext& ctx) {
  return rebuild_keyed(reservations, seed, ctx).analysis;
}

ColumnsAnalysis init_columns(const rules::Reservations& reservations, const source::SourceContext& ctx) {
  return init_keyed(reservations, ctx).analysis;
}

source::FacetRef<ReservedColumns> carried_columns(const source::SourceContext& ctx,
                                                  const rules::Reservations& reservations) {
  return source::facet<ReservedColumns>(ctx, reservations, [&](const rules::Reservations& key) {
    Keyed keyed = init_keyed(key, ctx);
    ReservedColumns columns;
    static_cast<ColumnsAnalysis&>(columns) = std::move(keyed.analysis);
    columns.context_key = keyed.key;
    columns.plans = std::move(keyed.plans);
    columns.band_plan = std::move(keyed.band_plan);
    return columns;
  });
}

const columns::PlannerMemo* filled_band_plan(const source::SourceContext& ctx,
                                             const rules::BandConstantsSettings& bands) {
  const source::FacetView<ReservedColumns> filled = source::peek_facet<ReservedColumns>(ctx);
  if (!filled || !filled.key()->bands || !(*filled.key()->bands == bands)) return nullptr;
  return filled.analysis->band_plan.get();
}

namespace {

/// Sorted by line start, then by gap start.
void sort_row_shifts(std::vector<aligner::RowShift>& shifts) {
  std::sort(shifts.begin(), shifts.end(), [](const aligner::RowShift& a, const aligner::RowShift& b) {
    return a.line_start != b.line_start ? a.line_start < b.line_start : a.gap.start < b.gap.start;
  });
}

}  // namespace

bool slot_may_hold(std::string_view text, uint32_t offset) {
  // Every slot is made of a member's one-line tail (simulate.cpp): the tail starts just after
  // the anchor and shares its line, and the slot ends at that line's end. An "=" of a
  // comparison (`==`, `!=`, `<=`, `>=`) anchors nothing; one after a doubled "<" or ">" ends a
  // shift assignment (`<<=`, `>>=`).
  const uint32_t line = source::line_start(text, offset);
  const std::string_view row = text.substr(line, offset - line);
  for (size_t at = row.find('='); at != std::string_view::npos; at = row.find('=', at + 1)) {
    const char before = at > 0 ? row[at - 1] : ' ';
    const char after = at + 1 < row.size() ? row[at + 1] : ' ';
    if (after == '=' || before == '=' || before == '!') continue;
    if ((before == '<' || before == '>') && (at < 2 || row[at - 2] != before)) continue;
    return true;
  }
  return false;
}

std::vector<aligner::RowShift> reserved_column_shifts(const source::SourceContext& ctx,
                                                      const rules::Reservations& reservations) {
  source::FacetRef<ReservedColumns> columns = carried_columns(ctx, reservations);
  std::vector<aligner::RowShift> shifts;
  shifts.reserve(columns->gap_shifts.size());
  for (const columns::GapShift& g : columns->gap_shifts) {
    shifts.push_back(aligner::RowShift{.gap = g.gap, .line_start = g.line_start, .shift = g.shift});
  }
  sort_row_shifts(shifts);
  return shifts;
}

std::vector<aligner::RowShift> scanned_column_shifts(const source::SourceContext& ctx,
                                                     const rules::Reservations& reservations) {
  // The analysis at hand, or a rebuild from the seed (cheap, and shared by the later readers of
  // this model and carried to the next), is read as it is.
  const source::FacetView<ReservedColumns> filled = source::peek_facet<ReservedColumns>(ctx);
  const source::FacetView<ReservedColumnsSeed> seed = source::peek_facet<ReservedColumnsSeed>(ctx);
  if ((filled && *filled.key() == reservations) || (seed && *seed.key() == reservations)) {
    return reserved_column_shifts(ctx, reservations);
  }
  std::vector<aligner::RowShift> shifts;
  if (!reservations.settings) return shifts;
  // The gap shifts `simulate_aligner_breaks` gives every member of every equals run.
  for (const TargetRun& run : scan_equals_members(reservations, ctx).equal_runs) {
    for (const aligner::AlignMember& member : run.members) {
      if (std::optional<GapShift> g = gap_shift_of(ctx, reservations.settings->buffer, 0, member)) {
        shifts.push_back(aligner::RowShift{.gap = g->gap, .line_start = g->line_start, .shift = g->shift});
      }
    }
  }
  sort_row_shifts(shifts);
  return shifts;
}

}  // namespace velin::primitives::reserve
