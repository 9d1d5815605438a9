// The future layout of one rule run: where an offset will stand, how wide a row will be and
// where a row breaks once the later rules of the run have written. A view over the forecasts
// that exist already, built where a rule holds them, never stored:
//
//   - the columns the aligners and the reordering rules will add (the `ColumnSlot` list and the
//     align-equals buffer of the "columns" analysis);
//   - the pending edits of later rules (the f-string rewrites and the stranded padding of the
//     `Forecast`);
//   - the edits the asking rule has made so far in this run (its own edits, passed per query);
//   - the places reflow-calls gives calls, as a seater recorded them (`with_seating`);
//   - the signatures reflow-signatures reshapes, as the signature measure recorded them
//     (`with_signatures`).
//
//   x = f(a,  b)      column_of(offset of "f") = 4, or 6 when align-equals will pad "x" by 2
//   x = "%s" % (a,)   row_width(row) counts the f-string prefer-fstring will write
//
// A width-aware rule asks this view instead of adding the slot shifts, pending widths and line
// breaks of other rules itself; the seater and the reflow rules build one per run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/columns/columns_carry.h"
#include "rule_primitives/future_layout/seating_record.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/edit/edit_widths.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::future_layout {

class FutureLayout {
 public:
  /// The layout as written: no slot shifts, no pending edits.
  explicit FutureLayout(const source::SourceContext& ctx) : ctx_(ctx) {}
  /// The layout after the aligners' `slots` (sorted by start) and the later rules' `pending`
  /// edits (sorted by start); `buffer` is align-equals' buffer when it runs.
  FutureLayout(const source::SourceContext& ctx, std::span<const primitives::columns::ColumnSlot> slots,
               std::span<const primitives::edit::Edit> pending = {},
               std::optional<uint64_t> buffer = std::nullopt)
      : ctx_(ctx), slots_(slots), pending_(pending), buffer_(buffer) {}
  /// The same over a whole "columns" analysis (its slots and its buffer).
  FutureLayout(const source::SourceContext& ctx, const primitives::columns::ColumnsAnalysis& columns,
               std::span<const primitives::edit::Edit> pending = {})
      : FutureLayout(ctx, columns.slots, pending, columns.buffer) {}
  /// The same layout, with the places reflow-calls gives calls as `seating` records them (the
  /// "seating" analysis of the file, or a seater's record of one node written elsewhere).
  FutureLayout with_seating(const SeatingRecord& seating) const {
    FutureLayout out = *this;
    out.seating_ = &seating;
    return out;
  }
  /// The same layout, with the signatures reflow-signatures lays out one parameter per row as
  /// `signatures` records them (the signature measure's list of the file).
  FutureLayout with_signatures(const SignatureRecord& signatures) const {
    FutureLayout out = *this;
    out.signatures_ = &signatures;
    return out;
  }

  /// The layout the later rules' `pending` edits (sorted by start) give before the aligners pad
  /// any row: what the "columns" analysis measures its rows by while it plans those columns.
  static FutureLayout before_alignment(const source::SourceContext& ctx,
                                       std::span<const primitives::edit::Edit> pending) {
    return FutureLayout(ctx, std::span<const primitives::columns::ColumnSlot>(), pending);
  }

  /// The zero-based column of `offset` on its line as the text reads now, in characters (a tab
  /// and a wide character count one, a leading byte-order mark none).
  uint64_t written_column(uint32_t offset) const;

  /// The largest shift the aligners give an offset in [start, end), one row, or 0 when none
  /// moves one right: how far anything written there may move at most.
  ///   x = f(a)   a slot shifting " = f(a)" by 2, none after it:   largest_shift(row) = 2
  uint64_t largest_shift(uint32_t start, uint32_t end) const;

  /// The column `offset` will stand at once the aligners have padded its row: `written_column`
  /// plus the shift of the slot holding it (a negative result gives 0, an overflow the largest
  /// column).
  uint64_t column_of(uint32_t offset) const;

  /// `column_of(offset)` less the width the pending edits remove between the line's start and
  /// `offset` (they may add width: an f-string prefix).
  uint64_t column_after_pending(uint32_t offset) const;

  /// The column of `offset` in a text the asking rule has already edited: `measured` (the column
  /// the caller measured on the text with `own` applied) plus the shift of the slot holding
  /// `offset`, unless `breaks(offset, own)`: the row then starts inside the caller's own text and
  /// no alignment of the source row reaches it, so `measured` is returned unchanged.
  uint64_t column_of(uint32_t offset, std::span<const primitives::edit::Edit> own, uint64_t measured) const;

  /// The column `end` will stand at in a text the asking rule has edited, before the aligners pad
  /// its row: the display width of the last row of [start, end) with `own` (sorted by start)
  /// applied, less what the pending edits under that row remove, plus `lead` (the column `start`
  /// is written at) when that row begins at `start`, or `shift` (how far the caller moves its
  /// later rows) when it begins after a line break. `column_of(end, own, measured)` then adds the
  /// aligners' shift.
  ///   x = call(a, b)  own "\n    " before "a": edited_column(0, offset of "b", own, 0, 2) = 7 + 2
  uint64_t edited_column(uint32_t start, uint32_t end, std::span<const primitives::edit::Edit> own,
                         uint64_t lead = 0, int64_t shift = 0) const;

  /// True when `own` (sorted by start) puts a line break between the start of `offset`'s line and
  /// `offset`. A caller that knows none of its edits reaches the row passes none, and no row is
  /// scanned.
  bool breaks(uint32_t offset, std::span<const primitives::edit::Edit> own) const;

  /// The display width of [start, end), one row of the text, after the pending edits inside it.
  uint64_t row_width(uint32_t start, uint32_t end) const;

  /// `row_width` up to the trailing comment: the display width of the code of [start, end), one
  /// row, after the pending edits inside it.
  ///   x = f(a,  b)  # note   code_width(0, line end) = 12, or 11 when the blank after "," goes
  uint64_t code_width(uint32_t start, uint32_t end) const;

  /// The display width of `rendered`, a one-row rendering of [start, end), after the later
  /// rules: a rendering byte for byte equal to the span meets every pending edit; one written
  /// anew has already normalised the spacing later rules would strip and meets only `rewrites`
  /// (the conversions it copies from the source, sorted by start).
  uint64_t rendered_width(std::string_view rendered, uint32_t start, uint32_t end,
                          std::span<const primitives::edit::Edit> rewrites) const;

  /// The display width of `joined`, [start, end) joined onto one row with its spacing kept and
  /// the asking rule's `own` edits (sorted by start, none overlapping) applied, after the pending
  /// edits inside the span that no own edit touches: the padding a later rule strips is still in
  /// the row, and an own edit touching a pending one has already taken its text.
  ///   [ a,\n  b]   joined "[ a, b]", the blank after "[" pending: joined_width = 6
  uint64_t joined_width(std::string_view joined, uint32_t start, uint32_t end,
                        std::span<const primitives::edit::Edit> own = {}) const;

  /// True when a pending edit of a later rule starts in [start, end): the row is rewritten there
  /// (an f-string conversion may widen it).
  bool rewritten(uint32_t start, uint32_t end) const;

  /// True when `range` lies inside a pending edit of a later rule, the last one starting at or
  /// before it: an f-string rewrite writes that text anew.
  ///   x = "%s" % f(a, b)   inside_rewrite(range of "f(a, b)") with the rewrite of the whole value
  bool inside_rewrite(syntax::TextRange range) const;

  /// The column align-equals will give the value of a `name=value` argument written alone on a
  /// row at `indent`: the name, its buffer, "=" and a space; none when align-equals does not run.
  ///   f(alpha=1)  ->  f(\n    alpha = 1,\n)   value column 4 + 5 + 1 + 2 = 12
  std::optional<uint64_t> keyword_value_column(std::string_view name, uint64_t indent) const;

  /// The line breaks among the blanks just before `offset` ("\r\n" counts one): 2 or more when a
  /// blank line precedes it.
  size_t breaks_before(uint32_t offset) const;

  /// One row of a dict display written one entry per row: the entry's index, where its key starts
  /// in the source, and whether the key's text spans rows.
  struct KeyedRow {
    uint32_t index = 0;
    uint32_t key_start = 0;
    bool key_spans_rows = false;
  };

  /// The runs of rows align-colons will align together among the keyed `rows` of a dict written
  /// one entry per row, in the order they will be written (`sorted`: alphabetize-siblings puts
  /// them in that order), grouped by align-colons' own procedure (`aligner::cut_groups`). A key
  /// spanning rows ends the open run and joins none; a row suppressed for align-colons is left
  /// out without ending it; unless sorted, a blank line before a key in the source ends the open
  /// run. Each run lists entry indexes; no run is empty.
  ///   {"a": 1,\n\n "bb": 2, "c": 3}  ->  runs [a] [bb c]
  std::vector<std::vector<uint32_t>> colon_runs(std::span<const KeyedRow> rows, bool sorted) const;

  /// Where reflow-calls seats the call or chain [start, end): its column, the indentation of its
  /// row, its continuation shift and what follows it; null when the seating records none (or
  /// the view holds no seating).
  const Placement* placement(uint32_t start, uint32_t end) const;

  /// True when reflow-calls keeps `range` on one row inside a pending f-string rewrite: a range
  /// the seating records holds it (false without a seating).
  bool kept_on_one_row(syntax::TextRange range) const;

  /// True when reflow-signatures lays out the signature of `def` one parameter per row: the
  /// view's signature record lists its "(" (false for a definition without a parameter list, or
  /// without a record).
  ///   def f(a, b): ...   with (5) recorded: true; with nothing recorded: false
  bool signature_reshaped(const syntax::StmtFunctionDef& def) const;

  const source::SourceContext& context() const { return ctx_; }

 private:
  const source::SourceContext& ctx_;
  std::span<const primitives::columns::ColumnSlot> slots_;
  std::span<const primitives::edit::Edit> pending_;
  std::optional<uint64_t> buffer_;
  const SeatingRecord* seating_ = nullptr;
  const SignatureRecord* signatures_ = nullptr;
};

// ---- implementation: the row widths and shifts, asked in the reflow rules' inner loops ----

inline uint64_t FutureLayout::row_width(uint32_t start, uint32_t end) const {
  return primitives::edit::source_span_width_after_edits(ctx_, pending_, start, end);
}

inline uint64_t FutureLayout::code_width(uint32_t start, uint32_t end) const {
  if (pending_.empty()) return source::code_width_before_comment(ctx_, start, end);
  return primitives::edit::width_less_removed(
      source::code_width_before_comment(ctx_, start, end),
      primitives::edit::width_removed_by_edits(ctx_, pending_, start, end));
}

inline uint64_t FutureLayout::rendered_width(std::string_view rendered, uint32_t start, uint32_t end,
                                             std::span<const primitives::edit::Edit> rewrites) const {
  return primitives::edit::span_width_after_edits(rewrites, ctx_, pending_, rendered, start, end);
}

inline uint64_t FutureLayout::largest_shift(uint32_t start, uint32_t end) const {
  // The slots are disjoint and sorted by start, so their ends ascend too.
  auto slot =
      std::partition_point(slots_.begin(), slots_.end(),
                           [&](const primitives::columns::ColumnSlot& s) { return s.range.end <= start; });
  int64_t shift = 0;
  for (; slot != slots_.end() && slot->range.start < end; ++slot)
    shift = std::max(shift, slot->shift);
  return static_cast<uint64_t>(shift);
}

inline bool FutureLayout::inside_rewrite(syntax::TextRange range) const {
  auto after =
      std::upper_bound(pending_.begin(), pending_.end(), range.start,
                       [](uint32_t value, const primitives::edit::Edit& e) { return value < e.range.start; });
  return after != pending_.begin() && std::prev(after)->range.contains_range(range);
}

inline bool FutureLayout::rewritten(uint32_t start, uint32_t end) const {
  auto next =
      std::lower_bound(pending_.begin(), pending_.end(), start,
                       [](const primitives::edit::Edit& e, uint32_t value) { return e.range.start < value; });
  return next != pending_.end() && next->range.start < end;
}

}  // namespace velin::primitives::future_layout
