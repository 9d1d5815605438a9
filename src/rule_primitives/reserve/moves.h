// The statement orders the reordering rules (band-constants, alphabetize-siblings) will leave
// behind, which the "columns" analysis forms its runs in. Each side is a planner its rule's
// module installs; while none is installed a side answers "no moves".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "primitives/columns/columns_carry.h"
#include "rule_base/settings.h"
#include "source/source_context.h"

namespace velin::primitives::reserve {

/// One statement of a block in its planned order.
struct PlannedEntry {
  uint32_t index = 0;      // the statement's index within its block
  bool line_flag = false;  // it starts on the line below the previous statement of the order

  bool operator==(const PlannedEntry&) const = default;
};

/// Whether a statement of `kind` may be a row of a colon or equals run: only an assignment of
/// some kind is. Runs form only from these, so the order of a block holding fewer than two of
/// them is never read (every run there is one row in any order).
constexpr bool may_join_a_run(syntax::StmtKind kind) {
  switch (kind) {
    case syntax::StmtKind::kAssign:
    case syntax::StmtKind::kAnnAssign:
    case syntax::StmtKind::kAugAssign:
    case syntax::StmtKind::kTypeAlias: return true;
    default: return false;
  }
}

/// Whether two of `statements` may be rows of one run of align-equals or align-colons; the
/// analysis reads no order of any other block.
inline bool may_hold_a_run(source::Statements statements) {
  size_t rows = 0;
  for (const syntax::Stmt* s : statements) {
    if (may_join_a_run(s->kind) && ++rows == 2) return true;
  }
  return false;
}

/// The planned order of every block a reordering rule will reorder, keyed by the start offset of
/// the block's first statement (in source order).
using PlannedMoves = std::unordered_map<uint32_t, std::vector<PlannedEntry>>;

}  // namespace velin::primitives::reserve

namespace velin::primitives::columns {

/// The planned blocks of one stretch of text, as a planner found them: the key of the
/// module-wide facts the plan read and each block's order, keyed by the start of its first
/// statement relative to the stretch's start. Its text is where a memo's entry places it.
struct StretchPlan {
  uint64_t facts = 0;
  std::vector<std::pair<uint32_t, std::vector<reserve::PlannedEntry>>> blocks;
};

/// A stretch plan as one memo keeps it: the stretch's place in the memo's text and the plan,
/// which the memos of later models share while the stretch's text and facts stay equal.
struct KeptStretch {
  uint32_t start = 0;
  uint32_t length = 0;
  std::shared_ptr<const StretchPlan> plan;
};

/// What a planner keeps between models beyond stretch plans, of a type only that planner knows.
struct PlannerMemo {
  virtual ~PlannerMemo() = default;
};

/// The plans a planner kept for the stretches of one model, by a hash of (text, facts); the next
/// model's planning takes a stretch's blocks from here when its text and facts are equal. The
/// memo holds no text: the places of its stretches are in the text of its model, which the next
/// planning reads as the `KeptText` handed with the memo. `bands`: what the band-constants side
/// kept (null when nothing).
struct PlanMemo {
  std::unordered_map<uint64_t, KeptStretch> stretches;
  std::vector<std::pair<uint32_t, uint64_t>> stretch_starts;  // (start, key) of each stretch, ascending
  std::shared_ptr<const PlannerMemo> bands;
};

}  // namespace velin::primitives::columns

namespace velin::primitives::reserve {

using columns::KeptStretch;
using columns::KeptText;
using columns::PlanMemo;
using columns::shared_ends;
using columns::SharedEnds;
using columns::StretchPlan;

/// The memo of stretch plans one planning reads (`previous`, the last model's; may be null) and
/// fills (`next`, for the next model; may be null). A planner that keeps no plans ignores both.
/// `previous_text`: the text of `previous`'s model, read against the current text (without it no
/// stretch of `previous` is found equal to one of the current text). `ends`: where the current
/// text agrees with it; `planned_moves` asks `previous_text` when the caller does not know.
struct PlanMemos {
  const PlanMemo* previous = nullptr;
  PlanMemo* next = nullptr;
  const KeptText* previous_text = nullptr;
  std::optional<SharedEnds> ends{};
  /// Where the band side leaves its plan of the module's top-level sequence, of a type only
  /// that side knows, for band-constants to take on the same model (null: it leaves none).
  std::shared_ptr<const columns::PlannerMemo>* band_plan = nullptr;
};

/// Adds the blocks one reordering rule will reorder in `ctx` under `reservations` to `moves`;
/// `memos` are the plans carried from the last model of the file, only ever under an equal
/// `reservations`.
using MovesPlanner = void (*)(const rules::Reservations& reservations, const source::SourceContext& ctx,
                              PlannedMoves& moves, PlanMemos memos);

/// The forecasters' slots of the band-constants side (asked when `reservations.bands` is
/// present, `band_constants::band_moves`) and the alphabetize-siblings side
/// (`reservations.sorts`, `alphabetize_siblings::plan_sort_moves`).
struct BandMovesSlot {
  static constexpr source::ForecasterId kId = source::ForecasterId::kBandMoves;
  using Function = MovesPlanner;
};
struct SortMovesSlot {
  static constexpr source::ForecasterId kId = source::ForecasterId::kSortMoves;
  using Function = MovesPlanner;
};

/// The planned moves of both sides; empty while neither side is in `ctx`'s forecasters or
/// asked. `memos`: the planners' kept plans, as for `MovesPlanner`.
PlannedMoves planned_moves(const rules::Reservations& reservations, const source::SourceContext& ctx,
                           PlanMemos memos = {});

}  // namespace velin::primitives::reserve
