// The layout of the "columns" analysis (the columns later rules will add, per line) and how it
// is carried across an incremental reparse: its rows, slots and gap shifts are mapped into the new text,
// entries measured in a re-parsed stretch are dropped, and the result, with the stretches to
// re-measure and the windows' new ranges, becomes the next model's seed ("columns_seed"), from
// which the "columns" build starts when its settings compare equal. Any stored range that does
// not map gives up the carry (the analysis is then rebuilt from scratch).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "primitives/columns/kept_text.h"
#include "source/facet.h"
#include "source/reparse/carry.h"
#include "source/statement_queries.h"
#include "syntax/text_range.h"

namespace velin::primitives::columns {

using syntax::TextRange;

/// One run of rows the alignment rules will align, as the "columns" analysis found it.
struct ReservedRow {
  /// From the smallest line start among the run's members to the largest anchor offset (the
  /// suite's range when the run has no members).
  TextRange range;
  /// The block the run was found in; [0, text length] for the whole text.
  TextRange suite;
  /// Found among a block's statements, not in a keyword-argument or parameter-default group.
  bool fresh = false;
  /// The block's statements were taken in a planned order (a later rule moves them).
  bool reordered = false;
  bool operator==(const ReservedRow&) const = default;
};
/// Columns later rules will add in front of the text inside `range`.
struct ColumnSlot {
  int64_t shift = 0;
  uint32_t row = 0;  // index into the rows of the run that produced it
  TextRange range;
  bool operator==(const ColumnSlot&) const = default;
};
/// A shift of the gap between a member and its anchor.
struct GapShift {
  uint32_t row = 0;  // index into the rows
  TextRange gap;
  uint32_t line_start = 0;  // the start of the member's line
  int64_t shift = 0;
  bool operator==(const GapShift&) const = default;
};
/// The "columns" analysis: the columns the alignment and reordering rules will add, which every
/// width-aware rule reserves. Empty: no buffer and three empty lists.
struct ColumnsAnalysis {
  /// The align-equals buffer, present exactly when align-equals runs; call rendering adds it to
  /// the value column of keyword rows.
  std::optional<uint64_t> buffer;
  /// One per run of alignable rows, in the order the runs were processed.
  std::vector<ReservedRow> rows;
  /// Sorted by start.
  std::vector<ColumnSlot> slots;
  std::vector<GapShift> gap_shifts;
  bool operator==(const ColumnsAnalysis&) const = default;
};
/// The plans of the reordering rules kept between the models of one file (the "columns"
/// analysis defines them); every model shares them read-only.
struct PlanMemo;

/// A stretch to re-measure: (scope range, span).
struct RemeasureSpan {
  TextRange scope;
  TextRange span;
  bool operator==(const RemeasureSpan&) const = default;
};
/// The carried form: the old analysis carried into the new text, the stretches to re-measure
/// and the ranges of the reparse windows, new and old (the text outside them is carried as it
/// was).
struct CarriedColumns {
  ColumnsAnalysis analysis;
  std::vector<RemeasureSpan> remeasure;
  std::vector<TextRange> windows;
  std::vector<TextRange> old_windows;
  /// What the analysis read beyond the statements it measured, as its facet recorded it.
  uint64_t context_key = 0;
  /// The plans the analysis's planning kept; null when it kept none.
  std::shared_ptr<const PlanMemo> plans;
  /// The text of the model the plans were kept for, which they place their stretches in; null
  /// with no plans. It is kept apart from that model, which does not outlive the reparse.
  std::shared_ptr<const KeptText> plans_text;
};

/// Marks the top-level statements that overlap a window and returns the stretches to re-measure.
using RemapReservations = std::vector<RemeasureSpan> (*)(source::Statements top_level, TextRange scope,
                                                         std::span<const TextRange> old_windows,
                                                         std::span<const ReservedRow> rows);

/// The blocks of statements a batch has made dirty, as (block's enclosing range, window of its
/// statements to scan again): a statement overlapping an edited range (`edited`, sorted, not
/// overlapping) is touched, and so are the two statements around an edited range that lies
/// between them (comments and blank lines lexed anew, which may split or join a run); each run
/// of touched statements gives a window from the statement before it to the statement after it,
/// widened over every carried `fresh` row of the block that straddles the window's edge; the
/// nested blocks of the statements an edited range overlaps are walked likewise, each with its
/// statement's range as the enclosing range. `statements` is one block, `scope` its enclosing
/// range (the whole text for the module).
///
///   a = 1        an edit in `bb` touches statement 2; the carried run a..ccc straddles both
///   bb = 2       edges, so the window is statements 1..4 (the run and the one after it)
///   ccc = 3
///   d = f(x)
std::vector<RemeasureSpan> remap_reservations_after_edit(source::Statements statements, TextRange scope,
                                                         std::span<const TextRange> edited,
                                                         std::span<const ReservedRow> rows);

/// The analysis carried through the batch, with the stretches `pairs` (old text) that
/// `remap_reservations_after_edit` returned for it; none when a stored range does not map.
std::optional<CarriedColumns> carry_columns(const ColumnsAnalysis& old, std::span<const RemeasureSpan> pairs,
                                                  const source::WindowCarry& in);

/// The seed facet: the "columns" analysis of the model before the last batch, carried.
template <class SettingsT>
struct ColumnsSeed : CarriedColumns {
  static constexpr source::FacetId kFacetId = source::FacetId::kColumnsSeed;
  using Settings = SettingsT;
};

/// The "columns" facet for a settings record `SettingsT`: a `ColumnsAnalysis` whose most derived
/// type is `Derived`. Carried into `ColumnsSeed<SettingsT>` with `Remap`.
template <class Derived, class SettingsT, RemapReservations Remap>
struct ColumnsFacet : ColumnsAnalysis {
  static constexpr source::FacetId kFacetId = source::FacetId::kColumns;
  using Settings = SettingsT;

  /// What the analysis read beyond the statements it measured; carried with the seed, so that a
  /// rebuild can tell whether its kept rows still hold.
  uint64_t context_key = 0;
  /// The plans its planning kept, for the planning of the next model; null when it kept none.
  std::shared_ptr<const PlanMemo> plans;

  static std::optional<ColumnsSeed<SettingsT>> carry_before_splice(const Derived& old,
                                                                   const source::WindowCarry& in) {
    std::vector<RemeasureSpan> pairs = Remap(in.old_top_level, TextRange(0, in.old_length), in.old_windows,
                                             old.rows);
    std::optional<CarriedColumns> carried = carry_columns(old, pairs, in);
    if (!carried.has_value()) return std::nullopt;
    carried->context_key = old.context_key;
    carried->plans = old.plans;
    if (old.plans != nullptr) {
      carried->plans_text =
          std::make_shared<const KeptText>(in.old_text, in.old_windows, in.new_windows, in.new_length);
    }
    return ColumnsSeed<SettingsT>{std::move(*carried)};
  }
};

}  // namespace velin::primitives::columns
