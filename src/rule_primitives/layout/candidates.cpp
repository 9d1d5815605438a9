#include "rule_primitives/layout/candidates.h"

#include <algorithm>

#include "rule_registry/registry.h"
#include "source/context_queries.h"
#include "source/suppression/suppressions.h"
#include "syntax/visitor.h"

namespace velin::primitives::layout {
namespace {

using rules::RuleId;

/// One walk over every expression of the module, parents before children in source order, that
/// never enters the replacement fields of f-strings and t-strings, and judges each expression as
/// a candidate of either kind before its children.
///
/// Names, literals and the statements that hold no expression are passed over where they are
/// met, without a descent that finds nothing below them.
class CandidateWalk : public syntax::SourceOrderVisitor<CandidateWalk> {
 public:
  explicit CandidateWalk(const source::SourceContext& ctx)
      : ctx_(ctx), suppressions_(ctx.suppressions().vetoes_nothing() ? nullptr : &ctx.suppressions()) {}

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

  void visit_expr(const syntax::Expr& expr) {
    switch (expr.kind) {
      case syntax::ExprKind::kName:
      case syntax::ExprKind::kStringLiteral:
      case syntax::ExprKind::kBytesLiteral:
      case syntax::ExprKind::kNumberLiteral:
      case syntax::ExprKind::kBooleanLiteral:
      case syntax::ExprKind::kNoneLiteral:
      case syntax::ExprKind::kEllipsisLiteral:
      case syntax::ExprKind::kIpyEscapeCommand: return;  // no expression below
      case syntax::ExprKind::kDict: case syntax::ExprKind::kSet: case syntax::ExprKind::kList:
      case syntax::ExprKind::kTuple:
        if (source::multi_item_collection_without_comments(ctx_, expr) &&
            !suppressed(expr.range, RuleId::kReflowCollections)) {
          collections.push_back(expr.range);
        }
        break;
      case syntax::ExprKind::kCall: {
        const syntax::Arguments& arguments = expr.as<syntax::ExprCall>().arguments;
        if (source::arguments_without_comments(ctx_, arguments) &&
            !suppressed(arguments.range, RuleId::kReflowCalls)) {
          calls.push_back(arguments.range);
        }
        break;
      }
      default:
        break;
    }
    walk_expr(expr);
  }
  void visit_fstring_element(const syntax::InterpolatedElement&) {}

 private:
  bool suppressed(TextRange range, RuleId rule) const {
    return suppressions_ != nullptr &&
           suppression::is_suppressed(*suppressions_, range.start, range.end, rule);
  }

  const source::SourceContext& ctx_;
  const suppression::Suppressions* suppressions_;  // null when nothing is suppressed
};

bool by_start(const TextRange& a, const TextRange& b) { return a.start < b.start; }

/// Both candidate lists of `ctx` from one walk, ascending by start. Parents come before their
/// children and each collection starts at its own bracket, so collections already come in that
/// order; calls need sorting where a call's result is called again: the outer call is met first,
/// but the inner call's argument list lies before its own.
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
