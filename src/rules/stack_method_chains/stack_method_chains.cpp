#include "rules/stack_method_chains/stack_method_chains.h"

#include <algorithm>

#include "layout/later_fixes.h"
#include "layout/seating.h"
#include "primitives/splice/splice.h"
#include "primitives/walk/parented_walk.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/reserve/reservations.h"
#include "rules/stack_method_chains/chains.h"
#include "source/context_queries.h"
#include "source/lines.h"

namespace velin::rules::stack_method_chains {
namespace {

namespace walk = primitives::walk;
using primitives::future_layout::FutureLayout;

/// Walks the module and records one replacement for every chain to stack, sorted by start. The
/// module's function references, the "columns" analysis and the "seating" analysis are read on
/// the first chain that needs them. Only the statements and expressions holding one of `dots` are
/// entered.
class MethodChainVisitor {
 public:
  MethodChainVisitor(const StackMethodChainsSettings& settings, const source::SourceContext& ctx,
                     std::span<const Edit> fstrings, std::span<const uint32_t> dots)
      : settings_(settings), ctx_(ctx), fstrings_(fstrings), dots_(dots), rejoin_(settings.rejoin) {}

  bool enter_stmt(const syntax::Stmt& stmt) const { return holds_dot(stmt.range); }

  bool visit_expr(const syntax::Expr& x, std::span<const walk::NodeRef> ancestors) {
    if (x.is<syntax::ExprFString>() || x.is<syntax::ExprTString>()) return false;
    // A chain and every chain nested in it lie inside their root: an expression holding none of
    // `dots` holds no chain, and its subtree is skipped.
    if (!holds_dot(x.range)) return false;
    const walk::NodeRef& parent = ancestors.back();
    if (parent.is(syntax::ExprKind::kCall) || parent.is(syntax::ExprKind::kAttribute)) return true;
    if (!x.is<syntax::ExprCall>() && !x.is<syntax::ExprAttribute>()) return true;
    std::optional<Chain> chain = chain_spine(ctx_, x, fstrings_);
    if (!chain) return true;
    if (layout::seated_call_covers(settings_.reflow_calls, ctx_, x.range.start, x.range.end)) return false;
    const TextRange span = source::parenthesized_range(ctx_, x, paren_parent(parent));
    if (rejoin_.closes && !targets_ready_) {
      rejoin_.targets = primitives::call_keywords::rejoin_targets(ctx_);
      targets_ready_ = true;
    }
    const ChainContext shared{settings_, rejoin_, fstrings_, ctx_};
    // Most chains stay whatever their column: the placement, which may read the "columns"
    // analysis, is asked only for one that might stack.
    std::optional<ChainPieces> pieces = chain_pieces(shared, *chain, span);
    if (!pieces) return true;
    const Placement placement = place(x, span, ancestors);
    std::optional<std::string> text = stack_pieces(shared, *chain, std::move(*pieces), placement);
    if (!text) return true;
    std::optional<Edit> edit = primitives::edit::replacement_edit(ctx_.text(), span.start, span.end, *text);
    if (!edit) return true;
    // The stack adds brackets: it is kept only where the statement parses to the same tree.
    if (!primitives::splice::rewrite_preserves_ast(ctx_, span, *text)) return true;
    auto at = std::lower_bound(edits.begin(), edits.end(), edit->range.start,
                               [](const Edit& e, uint32_t start) { return e.range.start < start; });
    edits.insert(at, std::move(*edit));
    return false;
  }

  std::vector<Edit> edits;

 private:
  /// Where the chain stands: reflow-calls' seat for a one-row chain that is a call argument, else
  /// its own column (with the reserved shift) and its line's indentation.
  Placement place(const syntax::Expr& x, TextRange span, std::span<const walk::NodeRef> ancestors) {
    if (rejoin_.closes &&
        !source::holds_line_break(ctx_.text().substr(span.start, x.range.end - span.start)) &&
        std::any_of(ancestors.begin(), ancestors.end(),
                    [](const walk::NodeRef& a) { return a.is_arguments(); })) {
      if (!seating_) seating_.emplace(layout::carried_seating(ctx_, settings_.reflow_calls));
      const FutureLayout future = FutureLayout(ctx_).with_seating(**seating_);
      if (const Placement* seated = future.placement(x.range.start, x.range.end)) return *seated;
    }
    if (!columns_) columns_.emplace(primitives::reserve::carried_columns(ctx_, settings_.reservations));
    Placement placement;
    placement.prefix = FutureLayout(ctx_, (*columns_)->slots).column_of(span.start);
    placement.base_indent = source::line_indent_chars(ctx_, span.start);
    after_stack_on_row(span.start, placement);
    return placement;
  }

  /// A chain stacked earlier on the row of `start` ends in a ")" row of its own: this chain then
  /// starts on that row, where the view puts `start` in the text this rule has edited, and takes
  /// the row's indentation.
  void after_stack_on_row(uint32_t start, Placement& placement) const {
    if (edits.empty()) return;
    const Edit& before = edits.back();
    if (before.range.end > start || !before.content || !source::holds_line_break(*before.content)) return;
    const std::string_view between = ctx_.text().substr(before.range.end, start - before.range.end);
    if (source::holds_line_break(between)) return;
    const std::string_view row = layout::last_row(*before.content);
    placement.base_indent = std::min(row.find_first_not_of(' '), row.size());
    placement.prefix = FutureLayout(ctx_).edited_column(before.range.start, start, edits);
  }

  /// True when one of `dots` lies in `range`.
  bool holds_dot(TextRange range) const {
    const auto first = std::lower_bound(dots_.begin(), dots_.end(), range.start);
    return first != dots_.end() && *first < range.end;
  }

  const StackMethodChainsSettings& settings_;
  const source::SourceContext& ctx_;
  std::span<const Edit> fstrings_;
  std::span<const uint32_t> dots_;  // ascending
  RejoinSettings rejoin_;
  bool targets_ready_ = false;
  std::optional<source::FacetRef<layout::Seating>> seating_;
  std::optional<source::FacetRef<primitives::reserve::ReservedColumns>> columns_;
};

}  // namespace

std::vector<diagnostics::Fix> build_chains(const StackMethodChainsSettings& settings,
                                           const source::SourceContext& ctx) {
  // A chain has two called links, and the "." after the first call (or after the parentheses
  // around it) follows a ")": a statement holding no such "." holds no chain, and its walk is
  // skipped. The token summary lists them once per model.
  const std::span<const uint32_t> dots = source::token_summary(ctx).starts(source::TokenMark::kCallDot);
  if (dots.empty()) return {};
  const source::FacetRef<primitives::pending::FstringsAnalysis> fstrings =
      primitives::pending::carried_fstrings(ctx, settings.fstrings);
  MethodChainVisitor visitor(settings, ctx, fstrings->edits, dots);
  walk::walk_module(ctx.module(), visitor);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(visitor.edits.size());
  for (Edit& edit : visitor.edits)
    fixes.push_back(diagnostics::Fix{{std::move(edit)}});
  return fixes;
}

source::FacetRef<ChainsAnalysis> carried_chains(const source::SourceContext& ctx,
                                                const StackMethodChainsSettings& settings) {
  return source::facet<ChainsAnalysis>(ctx, settings, [&](const StackMethodChainsSettings& key) {
    return ChainsAnalysis{build_chains(key, ctx)};
  });
}

std::vector<diagnostics::Fix> StackMethodChains::rewrite(const source::SourceContext& source) const {
  return carried_chains(source, settings())->fixes;
}

namespace {

/// The fixes of the "chains" analysis for `settings`, sharing the analysis that holds them.
layout::LaterFixes chain_fixes(const source::SourceContext& ctx, const StackMethodChainsSettings& settings) {
  const source::FacetRef<ChainsAnalysis> chains = carried_chains(ctx, settings);
  return layout::LaterFixes(chains.analysis, &chains.analysis->fixes);
}

}  // namespace

void add_forecasters(source::Forecasters& table) {
  table.with<layout::StackedChainsSlot>(&chain_fixes);
}

}  // namespace velin::rules::stack_method_chains
