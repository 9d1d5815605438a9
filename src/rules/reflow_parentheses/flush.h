// The candidates of reflow-parentheses: every expression wrapped in parentheses of its own that
// could lose them without changing the syntax tree, or that is an operator expression the layout
// plan may break over rows inside them; and the state one `rewrite` shares with its measurement
// and plan.
//
//   return(value)       -> candidate, removable, a blank takes the "(" ("return value")
//   y = (a and b) or c  -> candidate, kept: an `and` inside an `or` keeps its parentheses
//   w = (x := 1)        -> no candidate
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "primitives/columns/columns_carry.h"
#include "primitives/walk/parented_walk.h"
#include "rule_base/settings.h"
#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/reserve/reservations.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"
#include "syntax/text_range.h"
#include "syntax/token.h"

namespace velin::rules::reflow_parentheses {

using primitives::edit::Edit;
using primitives::edit::SpanText;
using syntax::TextRange;

/// One parenthesized expression.
struct ParenCandidate {
  std::optional<SpanText> inline_text;  // the expression's one-row text (a view when it is one row)
  const syntax::Expr* node = nullptr;
  TextRange node_range;   // the expression's own range
  TextRange paren_range;  // from its outermost "(" to just after the matching ")"
  bool space_after = false;   // an identifier character follows the ")"
  bool space_before = false;  // an identifier character precedes the "("
  bool in_operator = false;   // some ancestor is a boolean, binary or comparison operation
  bool removable = false;     // the parentheses may go

  uint32_t open() const { return paren_range.start; }
  uint32_t close_end() const { return paren_range.end; }
};

/// The reserved alignment columns of a file, asked of the "columns" analysis on first read: most
/// files get no candidate whose measure reads them. Default-made: no columns.
class ReservedSlots {
 public:
  ReservedSlots() = default;
  ReservedSlots(const source::SourceContext& context, const rules::Reservations& reservations)
      : context_(&context), reservations_(&reservations) {}

  std::span<const primitives::columns::ColumnSlot> get() const {
    if (context_ == nullptr) return {};
    if (!columns_) columns_.emplace(primitives::reserve::carried_columns(*context_, *reservations_));
    return (*columns_)->slots;
  }

  /// The slots, or none when none can hold `offset` (its row holds no equals before it): the
  /// shift at `offset` is the same either way, and most rows measured need no analysis.
  std::span<const primitives::columns::ColumnSlot> near(uint32_t offset) const {
    if (context_ == nullptr || !primitives::reserve::slot_may_hold(context_->text(), offset)) return {};
    return get();
  }

 private:
  const source::SourceContext* context_ = nullptr;
  const rules::Reservations* reservations_ = nullptr;
  mutable std::optional<source::FacetRef<primitives::reserve::ReservedColumns>> columns_;
};

/// The stranded-padding deletions strip-stranded-padding will make (the "stranded" analysis),
/// asked of the model on first read: only a candidate that is measured or laid out reads them.
/// Default-made: none.
class PendingStranded {
 public:
  PendingStranded() = default;
  PendingStranded(const source::SourceContext& context, const rules::Stranding& stranding)
      : context_(&context), stranding_(&stranding) {}

  std::span<const Edit> get() const {
    if (context_ == nullptr) return {};
    if (!stranded_) stranded_.emplace(primitives::pending::carried_stranded(*context_, *stranding_));
    return (*stranded_)->edits;
  }

 private:
  const source::SourceContext* context_ = nullptr;
  const rules::Stranding* stranding_ = nullptr;
  mutable std::optional<source::FacetRef<primitives::pending::StrandedAnalysis>> stranded_;
};

/// The ranges of the outermost calls of the module that overlap `window` (a call holding an
/// empty window's offset counts), by start; the replacement fields of f-strings and t-strings
/// are not entered. Only the statements and expressions that overlap the window are walked.
std::vector<TextRange> collect_call_ranges(const source::SourceContext& ctx, TextRange window);

/// The outermost calls of a file (`collect_call_ranges`), asked by the window a measure reads:
/// only a candidate whose row is measured reads them, and only those on its row. Default-made: no
/// calls; made from a list: that list.
class OutermostCalls {
 public:
  OutermostCalls() = default;
  OutermostCalls(std::vector<TextRange> ranges) : ranges_(std::move(ranges)) {}  // NOLINT
  explicit OutermostCalls(const source::SourceContext& context) : context_(&context) {}

  /// The outermost calls that overlap [start, end), by start.
  std::vector<TextRange> over(uint32_t start, uint32_t end) const;

 private:
  const source::SourceContext* context_ = nullptr;
  std::vector<TextRange> ranges_;
};

/// The state of one `rewrite`: the file, the rule's edits so far and what the measurement reads.
struct ParenReflowState {
  const source::SourceContext& context;
  OutermostCalls call_ranges;          // the outermost calls, by start; none unless calls are reflowed
  std::vector<Edit> edits;             // sorted by start
  std::vector<TextRange> joined;       // paren ranges whose content was joined onto one row
  PendingStranded forecast;            // the pending stranded-padding deletions
  ReservedSlots columns;               // the reserved alignment columns
  uint64_t code_line_length = 0;
  std::map<std::pair<uint32_t, uint32_t>, bool> verdicts;  // one measurement's look-ahead memo
  bool verdict_busy = false;
  // By candidate (its index in the sorted list), learnt once per rewrite since they read none of
  // the rule's own edits: the start of its logical line, whether every bracket open at its "("
  // on that line goes away, and its layout plan once made.
  std::vector<uint32_t> logical_starts;
  std::vector<bool> outside_staying;
  std::vector<std::optional<std::optional<std::string>>> layouts;

  /// Inserts `edit` before the first edit starting at or after it.
  void add_edit(Edit edit);
};

/// The precedence class of a binary operator: `|` 10, `^` 11, `&` 12, shifts 13, `+` and `-`
/// 14, `*`, `@`, `/`, `%` and `//` 15, `**` 17.
int precedence_class(syntax::Operator op);

/// The two edits that take a pair away: each range replaced by one blank when an identifier
/// character would otherwise touch the text, deleted otherwise (opening range first).
[[nodiscard]] std::pair<Edit, Edit> paren_removal_edits(bool space_after, bool space_before,
                                                        TextRange opening, TextRange closing);

/// True when `starts` (ascending) holds an offset inside `range`. `cursor` indexes `starts` from
/// one call to the next: ranges asked in order of their starts cost amortised constant time, a
/// step back searches again.
bool holds_start(std::span<const uint32_t> starts, size_t& cursor, TextRange range);

/// False for a statement, its decorators and suites included, that holds none of `starts` (the
/// model's `paren_starts`, where a "(" stands before, or its `grouping_opens`, the "("
/// themselves). `cursor` indexes `starts` from one call to the next: statements asked in source
/// order cost amortised constant time, a step back searches again.
bool may_hold_parenthesis(std::span<const uint32_t> starts, size_t& cursor, const syntax::Stmt& stmt);

/// True when a "(" token at or after `start` is still open at `offset` (no later ")" before
/// `offset` closes it), or when `tokens` is empty. An argument list, "(" through ")", that opens
/// at or after `start` can hold `offset` only then.
///   f(a,\n b)   start 0, offset of the line break: true      a +\n b   the same: false
bool inside_parenthesis(std::span<const syntax::Token> tokens, uint32_t start, uint32_t offset);

/// The hook of the parented walk that tests each expression and appends the candidates.
class ParenthesisVisitor {
 public:
  /// With `joined_calls` (reflow-calls runs, with these one-row settings), an expression whose
  /// line breaks all lie in argument lists reflow-calls joins counts as written on one row; rejoin
  /// targets the settings lack are read from `ctx` when first needed.
  explicit ParenthesisVisitor(const source::SourceContext& ctx,
                              const rules::OneRowSettings* joined_calls = nullptr)
      : ctx_(ctx), joined_calls_(joined_calls) {}

  /// Records `expr` when it is a candidate; descends only when a grouping "(" stands inside it.
  bool visit_expr(const syntax::Expr& expr, std::span<const primitives::walk::NodeRef> ancestors);
  /// False for a statement, suites included, that holds no grouping "(" (the model's
  /// `grouping_opens`): no expression in it has parentheses of its own.
  bool enter_stmt(const syntax::Stmt& stmt);

  std::vector<ParenCandidate>& candidates() { return candidates_; }

 private:
  // Records `expr` as a candidate when it is one.
  void consider(const syntax::Expr& expr, std::span<const primitives::walk::NodeRef> ancestors);
  // True when `start` follows an opening parenthesis (the source model's table).
  bool may_be_parenthesized(uint32_t start);
  // The one-row text of `expr` once reflow-calls has joined the calls it spans lines in.
  std::optional<SpanText> text_with_calls_joined(const syntax::Expr& expr, std::string_view own);
  // `joined_calls_` with its rejoin targets, filled on first use.
  const rules::OneRowSettings& joined_settings();

  const source::SourceContext& ctx_;
  const rules::OneRowSettings* joined_calls_ = nullptr;
  std::optional<rules::OneRowSettings> joined_;
  std::vector<ParenCandidate> candidates_;
  const std::vector<uint32_t>* starts_ = nullptr;
  size_t cursor_ = 0;
  const std::vector<uint32_t>* groups_ = nullptr;  // the model's grouping "(" (`grouping_opens`)
  size_t group_cursor_ = 0;
};

/// The candidates of `ctx`, sorted by open ascending and, on equal opens, the wider first
/// (`joined_calls` as for `ParenthesisVisitor`).
std::vector<ParenCandidate> collect_candidates(const source::SourceContext& ctx,
                                               const rules::OneRowSettings* joined_calls = nullptr);

}  // namespace velin::rules::reflow_parentheses
