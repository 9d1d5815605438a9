#include "primitives/layout/candidates.h"

#include <algorithm>

#include "rules/registry/registry.h"
#include "source/context_queries.h"
#include "suppression/suppressions.h"
#include "syntax/visitor.h"

namespace velin::primitives::layout {
namespace {

using rules::RuleId;

/// A walk over every expression of the module, parents before children in source order, that
/// never enters the replacement fields of f-strings and t-strings. `Derived::consider` judges
/// each expression before its children.
template <class Derived>
class CandidateWalk : public syntax::SourceOrderVisitor<Derived> {
 public:
  explicit CandidateWalk(const source::SourceContext& ctx) : ctx_(ctx) {}

  void visit_expr(const syntax::Expr& expr) {
    static_cast<Derived&>(*this).consider(expr);
    this->walk_expr(expr);
  }
  void visit_fstring_element(const syntax::InterpolatedElement&) {}

  std::vector<TextRange> run() && {
    this->visit_body(ctx_.module().body);
    return std::move(ranges_);
  }

 protected:
  bool suppressed(TextRange range, RuleId rule) const {
    const suppression::Suppressions& map = ctx_.suppressions();
    return !map.vetoes_nothing() && suppression::is_suppressed(map, range.start, range.end, rule);
  }

  const source::SourceContext& ctx_;
  std::vector<TextRange> ranges_;
};

class CollectionWalk : public CandidateWalk<CollectionWalk> {
 public:
  using CandidateWalk::CandidateWalk;

  void consider(const syntax::Expr& expr) {
    switch (expr.kind) {
      case syntax::ExprKind::kDict: case syntax::ExprKind::kSet: case syntax::ExprKind::kList:
      case syntax::ExprKind::kTuple:
        break;
      default:
        return;
    }
    if (source::multi_item_collection_without_comments(ctx_, expr) &&
        !suppressed(expr.range, RuleId::kReflowCollections)) {
      ranges_.push_back(expr.range);
    }
  }
};

class CallWalk : public CandidateWalk<CallWalk> {
 public:
  using CandidateWalk::CandidateWalk;

  void consider(const syntax::Expr& expr) {
    if (!expr.is<syntax::ExprCall>()) return;
    const syntax::Arguments& arguments = expr.as<syntax::ExprCall>().arguments;
    if (source::arguments_without_comments(ctx_, arguments) && !suppressed(arguments.range, RuleId::kReflowCalls)) {
      ranges_.push_back(arguments.range);
    }
  }
};

bool by_start(const TextRange& a, const TextRange& b) { return a.start < b.start; }

}  // namespace

std::span<const TextRange> reflowable_collections(const source::SourceContext& ctx) {
  return source::facet<ReflowableCollections>(ctx, [&] {
           // Parents come before their children and each collection starts at its own bracket,
           // so the walk's order is the order of starts.
           return ReflowableCollections{CollectionWalk(ctx).run()};
         }).ranges;
}

std::span<const TextRange> reflowable_calls(const source::SourceContext& ctx) {
  return source::facet<ReflowableCalls>(ctx, [&] {
           // An outer call of a call's result is met before the inner call, whose argument list
           // lies before its own.
           std::vector<TextRange> ranges = CallWalk(ctx).run();
           if (!std::is_sorted(ranges.begin(), ranges.end(), by_start)) std::sort(ranges.begin(), ranges.end(), by_start);
           return ReflowableCalls{std::move(ranges)};
         }).ranges;
}

bool holds_candidate(std::span<const TextRange> ranges, TextRange range) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), range.start,
                             [](uint32_t start, const TextRange& r) { return start < r.start; });
  return it != ranges.begin() && *(it - 1) == range;
}

}  // namespace velin::primitives::layout
