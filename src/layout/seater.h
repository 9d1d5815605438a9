// The call seater: the walker reflow-calls lays calls out with, and the measurements it decides
// by. Every measurement asks where a node stands on its row and what surrounds it there, after
// the edits this run has made so far (the seater's own edits) and after the edits later rules
// will make (the `Forecast`, the pending f-string rewrites, the reserved alignment columns).
//
// A seater works on a span: the whole file in the rule's own run, or one node that a caller
// writes at a new place (a query, a moved span, an argument written on its own row). A seater of
// one node has a fixed base indentation, the column its span will start at and the shift its
// continuation rows will take afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "primitives/columns/columns_carry.h"
#include "primitives/travel/travel.h"
#include "rule_base/settings.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/future_layout/seating_record.h"
#include "rule_primitives/reserve/reservations.h"
#include "source/edit/edit.h"
#include "source/edit/forecast.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "syntax/ast.h"
#include "syntax/visitor.h"

namespace velin::layout {

using primitives::edit::Edit;
using rules::AlignSettings;
using rules::Count;
using rules::OneRowSettings;
using rules::RejoinSettings;
using rules::RejoinTargets;
using rules::Reorders;
using rules::RuleId;
using syntax::TextRange;

/// The text after the last line break of `text` (all of it when there is none).
inline std::string_view last_row(std::string_view text) {
  size_t i = text.size();
  while (i > 0 && text[i - 1] != '\n' && text[i - 1] != '\r') --i;
  return text.substr(i);
}

/// The text before the first line break of `text` (all of it when there is none).
inline std::string_view first_row(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  return text.substr(0, i);
}

/// `a` + `b`, held within 0 and the largest value.
inline uint64_t saturating_add(uint64_t a, int64_t b) {
  if (b >= 0) {
    const uint64_t sum = a + static_cast<uint64_t>(b);
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
  }
  const uint64_t minus = static_cast<uint64_t>(-(b + 1)) + 1;
  return a > minus ? a - minus : 0;
}

// The record the seaters write, which the future layout answers from.
using primitives::future_layout::Placement;
using primitives::future_layout::placement_key;
using primitives::future_layout::SeatingRecord;

/// A seating record with one writer at a time: a second borrow while one is active is a broken
/// invariant and stops the process.
class SeatingCell {
 public:
  class Borrow {
   public:
    explicit Borrow(SeatingCell& cell);
    ~Borrow();
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    SeatingRecord& operator*() const { return cell_.record_; }
    SeatingRecord* get() const { return &cell_.record_; }

   private:
    SeatingCell& cell_;
  };

  Borrow borrow() { return Borrow(*this); }
  /// The record, once no borrow is active.
  SeatingRecord take() &&;

 private:
  SeatingRecord record_;
  bool borrowed_ = false;
};

/// A caller's layout of a nested collection: its text for the prefix width, base indentation
/// and suffix width given, or none to leave it to the seater.
using CollectionLayout =
    std::function<std::optional<std::string>(const syntax::Expr& collection, uint64_t prefix, uint64_t base,
                                             uint64_t suffix)>;

struct SignatureMeasure;

/// The "columns" analysis the seaters measure by: one at hand, or the file's, asked of the
/// analysis on the first read. A planner run that measures no row builds none, and most runs
/// of reflow-calls, reflow-collections and reflow-signatures in the stability check measure no
/// row. A copy holds what the original had read by then and asks again for itself.
class SeatingColumns {
 public:
  // Implicit: a caller with the analysis at hand passes it as it is.
  SeatingColumns(const primitives::columns::ColumnsAnalysis& columns) : at_hand_(&columns) {}  // NOLINT
  SeatingColumns(const source::SourceContext& ctx, const rules::Reservations& reservations)
      : ctx_(&ctx), reservations_(&reservations) {}

  const primitives::columns::ColumnsAnalysis& get() const {
    if (at_hand_ == nullptr) {
      held_.emplace(primitives::reserve::carried_columns(*ctx_, *reservations_));
      at_hand_ = &**held_;
    }
    return *at_hand_;
  }

 private:
  const source::SourceContext* ctx_ = nullptr;
  const rules::Reservations* reservations_ = nullptr;
  mutable const primitives::columns::ColumnsAnalysis* at_hand_ = nullptr;
  mutable std::optional<source::FacetRef<primitives::reserve::ReservedColumns>> held_;
};

/// What every seater of one planner call shares by reference: the settings (with the function
/// references as `rejoin.targets` and the pending f-string rewrites as `rewrites`), the
/// `Forecast`, the "columns" analysis, the file, the signature measure, the caller's collection
/// layout and the sort switches of alphabetize-siblings.
struct SeatingContext {
  const OneRowSettings& one_row;
  const primitives::edit::Forecast& forecast;
  SeatingColumns columns;
  const source::SourceContext& ctx;
  // How reflow-signatures measures a signature, to tell which ones it reshapes: each definition
  // the walk enters is measured then, alone. Null for the seaters of one node, which visit no
  // definition.
  const SignatureMeasure* signatures = nullptr;
  const CollectionLayout* collections = nullptr;
  Reorders reorders;
  // align-colons' settings and stranding, when it runs: the padding it puts before a dict's
  // colons moves the values that start on the key's row.
  const AlignSettings* colons = nullptr;
  const primitives::padding::Stranding* stranding = nullptr;

  /// The future layout these seaters measure by: the columns and the `Forecast`'s pending edits.
  primitives::future_layout::FutureLayout future_layout() const {
    return primitives::future_layout::FutureLayout(ctx, columns.get(), forecast.edits());
  }
  /// The layout the pending f-string rewrites alone give (`one_row.rewrites`), before the
  /// aligners: the stretch from a node to the next call's "(" on its row is measured by it, as
  /// the one-row text of that call is (`one_row::fits_on_one_row`).
  primitives::future_layout::FutureLayout rewrites_layout() const {
    return primitives::future_layout::FutureLayout::before_alignment(ctx, one_row.rewrites.edits());
  }

  /// True when reflow-signatures puts the parameters of `def` one per row (it has no one-row form
  /// under `signatures`); false without a measure.
  bool signature_reshaped(const syntax::StmtFunctionDef& def) const;

  /// The parameters of the module function `callee` names, or null.
  const syntax::Parameters* callee_parameters(const syntax::Expr& callee) const;
  /// The start of `offset`'s logical line (just after the last logical newline before it; 0 on
  /// the first): a short scan back over the tokens for the first few questions, then a binary
  /// search over the newline ends, listed when a scan falls short or the few are used up.
  uint32_t logical_line_start(uint32_t offset) const;

  /// True when a pending edit (of the `Forecast` or the f-string rewrites) starts or ends within
  /// [start, end], or spans it: the merged edit ranges are listed on first use.
  bool pending_edit_touches(uint32_t start, uint32_t end) const;
  /// The pending edits' ranges, merged into disjoint ranges in ascending order: listed on first use.
  std::span<const TextRange> pending_edit_spans() const;

  /// The largest shift any of the aligners' column slots gives (0 when none moves right): a row
  /// that fits with it fits with the shift of its own slots. Found on first use.
  uint64_t largest_slot_shift() const;

  /// True when a row `width` columns wide fits the line length even with `largest_slot_shift`
  /// (which is asked only when the row alone fits).
  bool fits_with_largest_shift(uint64_t width) const {
    const uint64_t budget = one_row.code_line_length;
    return width <= budget && largest_slot_shift() <= budget - width;
  }

  mutable std::vector<uint32_t> newline_ends;
  mutable bool newlines_listed = false;
  mutable std::vector<TextRange> edited_spans;  // the pending edits' ranges, merged, ascending
  mutable bool edited_listed = false;
  mutable std::optional<uint64_t> slot_shift_bound;  // `largest_slot_shift`, once found
  mutable size_t last_line = 0;  // the last answer's index into `newline_ends`: a walk asks along one line
  mutable size_t short_scans = 0;  // the questions answered by a scan back over the tokens
  static constexpr size_t kShortScans = 64;
  static constexpr size_t kShortScanTokens = 48;
  // The last answer of `logical_line_start`, which holds for the offsets in
  // [line_answer, line_answer_until): no newline token ends after it and before the bound.
  mutable uint32_t line_answer = 0;
  mutable uint32_t line_answer_until = 0;

 private:
  uint32_t remember_line(uint32_t answer, uint32_t until) const {
    line_answer = answer;
    line_answer_until = until;
    return answer;
  }
};

/// How one seater is placed.
struct SeaterFrame {
  bool fixed = false;        // one node: the base indentation is `fixed_base` on the span's first row
  uint64_t fixed_base = 0;
  int64_t shift = 0;         // columns the span's continuation rows move after this seater's edits
  uint64_t start_column = 0; // the column the span starts at
  TextRange span;
  uint64_t extra_tail = 0;   // columns that follow the span on its last row
  SeatingRecord* seating = nullptr;
  bool elements = false;     // exploded lists and tuples have their elements seated one by one
};

class CallSeater : public syntax::SourceOrderVisitor<CallSeater> {
 public:
  CallSeater(const SeatingContext& shared, SeaterFrame frame) : shared_(shared), frame_(frame) {}

  /// Walks a statement, handing its expressions to `visit_expr`; the parameters and return
  /// annotation of a signature reflow-signatures reshapes are left alone.
  void visit_stmt(const syntax::Stmt& stmt);
  /// Seats the calls of an expression (see the walk in seating.cpp).
  void visit_expr(const syntax::Expr& expr);
  /// Replacement fields are never laid out.
  void visit_fstring_element(const syntax::InterpolatedElement&) {}

  /// Lays out one call's argument list, or visits its arguments.
  void render_call(const syntax::ExprCall& call);

  // Measurements.
  uint64_t seat_prefix_width(uint32_t offset, bool with_reservations) const;
  /// `list_start`: the "(" of an argument list ending at `offset` that will stand whole on the
  /// measured row (written on one row, or about to be joined), so that the collections among its
  /// arguments share the row.
  uint64_t seat_suffix_width(uint32_t offset, std::optional<uint32_t> list_start = std::nullopt) const;
  uint64_t seat_base_indent(uint32_t offset) const;
  Placement seat_placement(const syntax::Expr& node) const;
  /// Records the smallest edit that turns [start, end) into `text` (nothing when equal), before
  /// the first own edit that does not start before it: of two with one start the later pushed
  /// comes first.
  void push_replacement(uint32_t start, uint32_t end, std::string_view text);

  /// True when this seater of one node, before its first edit, would write nothing and record
  /// nothing in a visit of `node` (inside its span): no seating record is kept nor a caller's
  /// collection layout asked, the span is one row that fits as written (`span_fits_as_written`),
  /// and no call in `node` takes keywords nor does a dict hold more entries than a row may hold.
  /// Every argument list the walk meets there then stands fitting and is left as written; a
  /// collection it measures, a dict whose values it might pad (one spanning rows) and a pending
  /// f-string rewrite write nothing without a record.
  bool leaves_as_written(const syntax::Expr& node) const;
  const std::vector<Edit>& own_edits() const { return own_; }
  /// The ranges replacements were pushed for, in the order pushed (an unchanged one too): their
  /// text in the span's output is what this seater wrote.
  const std::vector<TextRange>& written() const { return written_; }
  std::vector<Edit> take_edits() && { return std::move(own_); }
  const SeaterFrame& frame() const { return frame_; }

 private:
  struct ArgumentPlacement {
    std::optional<uint64_t> value_column;
    uint64_t indent = 0;
    bool comma_follows = false;
  };
  void render_argument(std::string& out, const syntax::Expr& value, std::string_view entry,
                       uint32_t entry_start, const ArgumentPlacement& placement);
  void visit_arguments_of(const syntax::Arguments& arguments);
  /// The source text of [start, end) with the own edits inside it applied.
  primitives::edit::SpanText edited(uint32_t start, uint32_t end) const;
  bool stays_in_pending_rewrite(const syntax::Expr& expr);
  /// True when an own edit starting at or before `offset` ends at or after `row_start`.
  bool touches_own_edit(uint32_t row_start, uint32_t offset) const;
  /// `width`, the prefix width of `offset` (on the row starting at `row_start`), shifted by the
  /// reserved column slot holding `offset` unless the edited row prefix breaks.
  uint64_t reserved_column(uint32_t row_start, uint32_t offset, uint64_t width) const;
  bool seat_elements(const syntax::Expr& expr);
  /// True when the row [row_start, row_end) of a whole-file seater is printable ASCII, no own or
  /// pending edit touches it, and it fits the budget with the largest reserved shift on it: every
  /// prefix, argument list and suffix the seater measures on it then fits, whatever it measures.
  /// `printable`: the caller has found the row printable ASCII already.
  bool row_fits_as_written(uint32_t row_start, uint32_t row_end, bool printable = false) const;
  /// True when the seater's frame leaves the file's rows where they stand: no row fits as
  /// written in any other.
  bool frame_keeps_rows() const {
    return !frame_.fixed && frame_.start_column == 0 && frame_.shift == 0 && frame_.extra_tail == 0 &&
           shared_.collections == nullptr;
  }
  /// True when a seater of one node has a span that is one row of printable ASCII, that no
  /// pending edit touches and that fits the budget from the frame's start column with its extra
  /// tail after it, and no own edit reaches the span: every prefix, argument list and suffix the
  /// seater measures there is a piece of that row (a fixed frame adds no reserved shift), so each
  /// of them fits, whatever it measures. Whether the row fits is found once per seater.
  bool span_fits_as_written() const;
  /// The first line break at or after `offset`, or the end of the text.
  uint32_t row_end_of(uint32_t offset) const;
  /// True when a whole-file seater can pass `stmt` by: every call whose argument list it lays out
  /// has that list on one row that fits as written (`row_fits_as_written`), no call in it takes
  /// keywords nor does a dict hold more entries than a row may hold (what explodes a call
  /// whatever its width), no dict whose values align-colons pads spans rows, no own edit reaches
  /// its rows, and a kept seating record would get nothing from it. Every call in it is then left
  /// as written, and the walk makes no edit there. The nodes that may act are listed once, on
  /// first use.
  bool settled_statement(const syntax::Stmt& stmt);
  /// True when [start, end) holds no offset of `unsettled_`, no own edit reaches its rows, and a
  /// kept seating record would get nothing from it: the walk makes no edit there.
  bool settled_span(uint32_t start, uint32_t end) const;
  /// Lists `unsettled_`: the starts of the argument lists the walk lays out that do not stand
  /// on one row fitting as written, and of the brackets that may hold a call taking keywords,
  /// a dict with more entries than a row may hold or a dict align-colons pads over rows.
  void list_unsettled();
  /// The frame of a dict value spanning `span` seated where it stands, from its own row: fixed
  /// at that row's base, with what follows it on its last row (a comma, a comment) as its tail.
  SeaterFrame value_frame(TextRange span) const;
  bool seat_padded_values(const syntax::Expr& expr);
  /// True when a seater of `value` on its own, wherever it is placed, would leave it as written
  /// and record nothing: it holds no call and no dict, and neither a seating record is kept nor
  /// a caller's collection layout asked.
  bool passes_unseated(const syntax::Expr& value) const;

  const SeatingContext& shared_;
  SeaterFrame frame_;
  std::vector<Edit> own_;
  std::vector<TextRange> written_;
  // The last row `row_fits_as_written` measured, and whether its text and reserved shift fit.
  mutable uint32_t fitting_row_start_ = std::numeric_limits<uint32_t>::max();
  mutable bool fitting_row_ = false;
  // `span_fits_as_written` before the own edits are looked at, once asked.
  mutable std::optional<bool> fitting_span_;
  // The offsets, ascending, of the module at which the walk may act: a statement holding none
  // is passed by.
  std::vector<uint32_t> unsettled_;
  bool unsettled_listed_ = false;
};

/// [start, end) of `text` moved right by more than its receiving row's indentation (rows written
/// before such a shift would stand left of column 0), laid out from two seaters of one node: what
/// begins on the span's first row from `in_place`, which wrote it at its final columns, and the
/// rest from `shifted`, which wrote it for the rows' move by `plan`. Every row but those
/// `in_place` wrote then moves by `plan`. None when a row holds text of both.
std::optional<std::string> seat_past_indent(std::string_view text, uint32_t start, uint32_t end,
                                            const CallSeater& in_place, const CallSeater& shifted,
                                            const primitives::travel::TravelPlan& plan);

}  // namespace velin::layout
