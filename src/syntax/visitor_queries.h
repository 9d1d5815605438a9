// Small searches over the syntax tree built on the source-order visitor: whether any
// sub-expression satisfies a predicate, and the dotted segments of an attribute chain.
#pragma once

#include <string_view>
#include <vector>

#include "syntax/visitor.h"

namespace velin::syntax {

namespace detail {

template <class Pred>
class AnyOver : public SourceOrderVisitor<AnyOver<Pred>> {
 public:
  explicit AnyOver(Pred& pred) : pred_(pred) {}
  bool found = false;

  void visit_body(const List<Stmt*>& body) {
    for (const Stmt* stmt : body) {
      if (found) return;
      this->visit_stmt(*stmt);
    }
  }
  void visit_expr(const Expr& expr) {
    if (found) return;
    if (pred_(expr)) {
      found = true;
      return;
    }
    this->walk_expr(expr);
  }

 private:
  Pred& pred_;
};

}  // namespace detail

/// True when `pred` holds for `expr` or for any expression nested in it, the outer one tested
/// first. Lambda bodies and parameters, comprehensions and f-/t-string interpolations (format
/// specifications included, to any depth) are searched; the search stops at the first match.
template <class Pred>
bool any_over_expr(const Expr& expr, Pred&& pred) {
  detail::AnyOver<std::remove_reference_t<Pred>> search(pred);
  search.visit_expr(expr);
  return search.found;
}

/// True when `pred` holds for some expression of `stmt`: decorators, parameters, annotations,
/// bases, targets, values, patterns and the statements of every nested body included.
template <class Pred>
bool any_over_stmt(const Stmt& stmt, Pred&& pred) {
  detail::AnyOver<std::remove_reference_t<Pred>> search(pred);
  search.visit_stmt(stmt);
  return search.found;
}

/// Appends to `segments` the names of an attribute chain over a name, root first (`a.b.c` gives
/// a, b, c; a plain name gives itself) and returns true. Anything else in the chain (a call, a
/// subscript, a literal) gives false, with `segments` cleared. The views point into the tree.
bool collect_dotted_segments(const Expr& expr, std::vector<std::string_view>& segments);

/// The dotted segments of an attribute chain, or an empty list when `expr` is not one.
std::vector<std::string_view> dotted_segments(const Expr& expr);

}  // namespace velin::syntax
