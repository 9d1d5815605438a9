// The reshape table of line-overflow: where the rewriting rules of the pipeline will break or
// rewrite lines, and why they will not elsewhere.
//
// One table is built per lint call. The forecasts of the rules that rewrite whole lines (the
// docstring rules, stack-method-chains) and the signature forecast of reflow-signatures come
// first; then one walk over the tree records, for every construct a reshaping rule handles, the
// gaps between its items that lie on one line:
//
//   f(a, b)        reflow-calls: "(" | a | ", " | b | ")"   three same-line gaps
//   f(             the same call already broken at every gap: nothing to record
//       a,
//       b)
//
// A gap goes to `legal` when its rule is free to act, else to `blocked` with the reason (the rule
// or a facet of it switched off, or a suppression holding it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule_settings.h"
#include "rule_primitives/future_layout/seating_record.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::rules::line_overflow {

using primitives::edit::Edit;
using syntax::TextRange;

/// Why a long line stays long. The numbers are the variants' order.
struct OverflowReason {
  enum Kind : uint8_t {
    kTrailingCommentOnly = 0,  // the code fits; only the trailing comment runs past the budget
    kHeldBySkip = 1,           // the rule that would reshape the line is held by a suppression
    kNoLegalReshape = 2,       // nothing can reshape the line
    kRuleOff = 3,              // the rule, or the named facet of it, is switched off
  };
  Kind kind = kNoLegalReshape;
  RuleId rule = RuleId::kShedBackslashContinuations;  // kHeldBySkip and kRuleOff
  std::optional<std::string_view> facet;              // kRuleOff only

  static OverflowReason trailing_comment_only() { return {kTrailingCommentOnly, {}, {}}; }
  static OverflowReason no_legal_reshape() { return {kNoLegalReshape, {}, {}}; }
  static OverflowReason held_by_skip(RuleId rule) { return {kHeldBySkip, rule, {}}; }
  static OverflowReason rule_off(RuleId rule, std::optional<std::string_view> facet) {
    return {kRuleOff, rule, facet};
  }
  bool operator==(const OverflowReason&) const = default;
};

/// The text a finding's message gives `reason` after its head ("with `reflow-calls` off").
std::string reason_text(const OverflowReason& reason);

/// A place a rule would reshape but may not: a gap, a changed line or a whole docstring.
struct BlockedReshape {
  TextRange range;
  OverflowReason reason;  // kHeldBySkip or kRuleOff
  bool operator==(const BlockedReshape&) const = default;
};

/// From `offset` on, lines take `budget`; a point without one returns lines to the code budget.
struct BudgetPoint {
  uint32_t offset = 0;
  std::optional<Count> budget;
  bool operator==(const BudgetPoint&) const = default;
};

/// The per-call table. `legal` and `import_ranges` are sorted by start (and `legal_reach` filled)
/// by `finish_table`; `blocked` keeps insertion order, since a line takes the reason of the first
/// blocked reshape that touches it.
struct ReshapeTable {
  ReshapeTable(const source::SourceContext& context, std::span<const Off> off,
               std::optional<Off> bare_imports_off)
      : off(off), context(context), bare_imports_off(bare_imports_off) {}

  std::vector<BlockedReshape> blocked;
  std::vector<BudgetPoint> budget_points;
  // Sorted by start; filled on first use (`docstring_list`): a table without a docstring plan
  // or adjacent strings on its judged lines asks for none.
  std::optional<std::vector<TextRange>> docstrings;
  primitives::future_layout::SignatureRecord signatures;  // asked through the future layout
  std::vector<TextRange> import_ranges;
  std::vector<uint32_t> legal_reach;             // entry i: the largest end among legal[0..i]
  std::vector<TextRange> legal;
  std::vector<const syntax::ExprStringLiteral*> split_candidates;  // scan order
  std::vector<uint32_t> split_by_start;  // indices into `split_candidates`, sorted by start
  std::span<const Off> off;
  const source::SourceContext& context;
  std::optional<Off> bare_imports_off;

  /// The docstring ranges of the module, sorted by start, found on first use.
  const std::vector<TextRange>& docstring_list();
};

/// Why `rule` may not reshape [range.start, range.end): the off list first (a switched-off rule
/// or facet), then an off region, a blanket skip or a skip naming the rule that overlaps the range
/// strictly (a suppression that ends where the range starts does not hold it). None: legal.
std::optional<OverflowReason> blocking_reason(const ReshapeTable& table, RuleId rule, TextRange range);

/// Records one construct: `blocking_reason` once for `rule` and `test`, then every range of
/// `ranges` to `legal`, or to `blocked` with that reason.
void record_construct(ReshapeTable& table, RuleId rule, TextRange test, std::span<const TextRange> ranges);

/// Records, under `rule`, the lines the pending `edit` changes: the lines of the span it touches
/// that do not stand verbatim among the span's lines once it is applied. The test range is the
/// edit's range.
void forecast_changed_lines(ReshapeTable& table, RuleId rule, const Edit& edit);

/// Records, under `rule`, every docstring a plan rewrites (one edit list per docstring), unless
/// a pending wrap-docstrings edit (`wraps`) lies inside it: those lines are wrap-docstrings'.
void forecast_docstring_plan(ReshapeTable& table, std::span<const diagnostics::Fix> plan, RuleId rule,
                             std::span<const Edit> wraps);

/// The walk over `body` (and every nested body) that records the constructs of the reshaping
/// rules, lists import statements and collects split candidates. With `judged` (lines sorted by
/// start), statements that touch none of them are stepped over: what they would record touches
/// no judged line, and the entries kept keep their order.
void scan_overflowing_lines(ReshapeTable& table, const syntax::List<syntax::Stmt*>& body,
                            std::optional<std::span<const TextRange>> judged = std::nullopt);

/// Sorts `import_ranges` and `legal` by start, computes `legal_reach` and orders the split
/// candidates by start.
void finish_table(ReshapeTable& table);

/// The budget points of the "rewraps" analysis of `ctx` for `settings`, sorted by offset, and
/// the pending wrap-docstrings edits in analysis order.
void read_rewraps(const WrapDocstringsSettings& settings, const source::SourceContext& ctx,
                  std::vector<BudgetPoint>& points, std::vector<Edit>& wraps);

/// The whole table of `ctx` in the fixed order: reshaped signatures; the framed, then the
/// expanded plan; the wrap-docstrings and stack-method-chains line forecasts; the scan; the
/// sorting. `points` and `wraps` are what `read_rewraps` of `settings.wrap_docstrings` on `ctx`
/// gave, read before: the table takes `points` as its budget points.
///
/// `judged` (sorted by start) are the lines the table will be asked about: a signature's gaps
/// only matter on a line they touch, so when no line of `judged` meets a parameter list the
/// signature forecast is not run and `signatures` records none.
ReshapeTable build_reshape_table(const LineOverflowSettings& settings, const source::SourceContext& ctx,
                                 std::span<const TextRange> judged, std::vector<BudgetPoint> points,
                                 std::span<const Edit> wraps);

}  // namespace velin::rules::line_overflow
