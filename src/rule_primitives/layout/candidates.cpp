#include "rule_primitives/layout/candidates.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rule_registry/registry.h"
#include "source/statement_queries.h"
#include "source/suppression/suppressions.h"
#include "support/check.h"
#include "syntax/visitor.h"

namespace velin::primitives::layout {
namespace {

using rules::RuleId;

/// One walk over every expression of the module, parents before children in source order, that
/// never enters the replacement fields of f-strings and t-strings. A collection is judged before
/// its elements; a call once its callee has been walked, just before its arguments. Each
/// candidate is judged at its own opening bracket, so both lists fill in ascending order and the
/// comment search goes forward with the walk.
///
/// Names, literals and the statements that hold no expression are passed over where they are
/// met, without a descent that finds nothing below them.
class CandidateWalk : public syntax::SourceOrderVisitor<CandidateWalk> {
 public:
  explicit CandidateWalk(const source::SourceContext& ctx)
      : comments_(ctx.comment_ranges()),
        suppressions_(ctx.suppressions().vetoes_nothing() ? nullptr : &ctx.suppressions()) {}

  std::vector<TextRange> collections;
  std::vector<TextRange> calls;

  void visit_stmt(const syntax::Stmt& stmt) {
    switch (stmt.kind) {
      case syntax::StmtKind::kImport:
      case syntax::StmtKind::kImportFrom:
      case syntax::StmtKind::kGlobal:
      case syntax::StmtKind::kNonlocal:
      case syntax::StmtKind::kPass:
      case syntax::StmtKind::kBreak:
      case syntax::StmtKind::kContinue:
      case syntax::StmtKind::kIpyEscapeCommand: return;  // no expression below
      default: break;
    }
    walk_stmt(stmt);
  }

  /// Small enough to stand in each descent of the walk, so a name or a literal costs no call.
  /// An attribute is never a candidate and holds only its value, so a chain of them (`a.b.c`,
  /// the callee of most method calls) is followed down here, without a call per link.
  void visit_expr(const syntax::Expr& expr) {
    const syntax::Expr* node = &expr;
    while (node->kind == syntax::ExprKind::kAttribute)
      node = node->as<syntax::ExprAttribute>().value;
    if (syntax::is_leaf(node->kind) || node->kind == syntax::ExprKind::kIpyEscapeCommand)
      return;  // nothing below
    judge_and_walk(*node);
  }
  void visit_fstring_element(const syntax::InterpolatedElement&) {}

 private:
  /// Judges `expr`, an expression with children, as a candidate and walks on below it.
  [[gnu::noinline]] void judge_and_walk(const syntax::Expr& expr) {
    switch (expr.kind) {
      case syntax::ExprKind::kDict: case syntax::ExprKind::kSet: case syntax::ExprKind::kList:
      case syntax::ExprKind::kTuple:
        // A multi-item collection with no comment touching or inside its range.
        if (source::is_multi_item_collection(expr) && !comment_meets(expr.range.start, expr.range.end) &&
            !suppressed(expr.range, RuleId::kReflowCollections)) {
          collections.push_back(expr.range);
        }
        break;
      case syntax::ExprKind::kCall: {
        const auto& call = expr.as<syntax::ExprCall>();
        visit_expr(*call.func);
        // An argument list that passes an argument, with no comment between its parentheses.
        const syntax::Arguments& arguments = call.arguments;
        if (!arguments.args.empty() || !arguments.keywords.empty()) {
          VELIN_CHECK(arguments.range.length() >= 2, "invariant: an argument list holds its parentheses");
          if (!comment_meets(arguments.range.start + 1, arguments.range.end - 1) &&
              !suppressed(arguments.range, RuleId::kReflowCalls)) {
            calls.push_back(arguments.range);
          }
        }
        visit_arguments(arguments);
        return;
      }
      default:
        break;
    }
    walk_expr(expr);
  }

  /// True when a comment touches or lies in [start, end], as `source::any_range_overlaps` finds.
  /// The walk asks in ascending order of `start`, so the search resumes where the last one
  /// stopped; a `start` below the last one searches again from the front.
  bool comment_meets(uint32_t start, uint32_t end) {
    if (comments_.empty()) return false;
    // The first comment that does not end before `start`: the comments are disjoint and sorted,
    // so only it can reach `end`.
    if (start < last_start_) {
      next_comment_ = static_cast<size_t>(std::partition_point(comments_.begin(), comments_.end(),
                                                               [&](TextRange r) { return r.end < start; }) -
                                          comments_.begin());
    } else {
      while (next_comment_ < comments_.size() && comments_[next_comment_].end < start)
        ++next_comment_;
    }
    last_start_ = start;
    return next_comment_ < comments_.size() && comments_[next_comment_].start <= end;
  }

  bool suppressed(TextRange range, RuleId rule) const {
    return suppressions_ != nullptr &&
           suppression::is_suppressed(*suppressions_, range.start, range.end, rule);
  }

  std::span<const TextRange> comments_;
  size_t next_comment_ = 0;  // the first comment that may end at or after `last_start_`
  uint32_t last_start_ = 0;
  const suppression::Suppressions* suppressions_;  // null when nothing is suppressed
};

bool by_start(const TextRange& a, const TextRange& b) { return a.start < b.start; }

/// Both candidate lists of `ctx` from one walk, ascending by start: each candidate is judged at
/// its own opening bracket as the walk passes it in source order. The sort stays as a guard
/// should the walk ever meet them out of that order.
CandidateWalk find_candidates(const source::SourceContext& ctx) {
  CandidateWalk walk(ctx);
  walk.visit_body(ctx.module().body);
  for (std::vector<TextRange>* ranges : {&walk.collections, &walk.calls}) {
    if (!std::is_sorted(ranges->begin(), ranges->end(), by_start))
      std::sort(ranges->begin(), ranges->end(), by_start);
  }
  return walk;
}

}  // namespace

// The first reader of either list fills both: one walk finds both kinds.

std::span<const TextRange> reflowable_collections(const source::SourceContext& ctx) {
  return source::facet<ReflowableCollections>(ctx, [&] {
           CandidateWalk found = find_candidates(ctx);
           source::put_facet(ctx, ReflowableCalls{std::move(found.calls)});
           return ReflowableCollections{std::move(found.collections)};
         }).ranges;
}

std::span<const TextRange> reflowable_calls(const source::SourceContext& ctx) {
  return source::facet<ReflowableCalls>(ctx, [&] {
           CandidateWalk found = find_candidates(ctx);
           source::put_facet(ctx, ReflowableCollections{std::move(found.collections)});
           return ReflowableCalls{std::move(found.calls)};
         }).ranges;
}

bool holds_candidate(std::span<const TextRange> ranges, TextRange range) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), range.start,
                             [](uint32_t start, const TextRange& r) { return start < r.start; });
  return it != ranges.begin() && *(it - 1) == range;
}

}  // namespace velin::primitives::layout
