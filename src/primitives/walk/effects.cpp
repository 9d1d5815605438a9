/*
 * Two yes-or-no walks over a syntax tree, each keeping its answer in one flag that starts false
 * and ends the rest of the walk once set. Both test a node's own kind first and then hand it to
 * the inherited walk, which brings its children back through `visit_expr`.
 */
#include "primitives/walk/effects.h"

#include <string_view>

namespace velin::primitives::walk {

using namespace syntax;

void EffectDetector::visit_expr(const Expr& expr) {
  if (has_effects) return;  // the answer cannot change
  switch (expr.kind) {
    case ExprKind::kListComp: case ExprKind::kSetComp: case ExprKind::kDictComp: case ExprKind::kGenerator:
    case ExprKind::kAwait: case ExprKind::kCall: case ExprKind::kIpyEscapeCommand:
      has_effects = true;
      return;
    // Defaults are evaluated when the lambda is created, so `lambda x=f(): x` has effects while
    // `lambda: f()` has none.
    case ExprKind::kLambda:
      if (const Parameters* params = expr.as<ExprLambda>().parameters) walk_parameters(*params);
      return;
    default:
      walk_expr(expr);
      return;
  }
}

bool expr_has_effects(const Expr& expr) {
  EffectDetector detector;
  detector.visit_expr(expr);
  return detector.has_effects;
}

namespace {

class NamespaceReads : public EvaluationOrderWalker<NamespaceReads> {
 public:
  bool found = false;

  void visit_expr(const Expr& expr) {
    if (found) return;
    if (expr.kind == ExprKind::kCall) {
      const ExprCall& call = expr.as<ExprCall>();
      if (call.func->kind == ExprKind::kName) {
        const std::string_view name = call.func->as<ExprName>().id.view();
        // With an argument, `vars(x)` and `dir(x)` look at that object instead of the current
        // namespace, so only the bare forms count.
        const bool bare = call.arguments.args.empty() && call.arguments.keywords.empty();
        if (name == "locals" || name == "globals" || name == "eval" || name == "exec" ||
            (bare && (name == "vars" || name == "dir"))) {
          found = true;
          return;
        }
      }
    }
    walk_expr(expr);
  }
};

}  // namespace

bool reads_namespace_whole(const Stmt& stmt) {
  NamespaceReads reads;
  reads.visit_stmt(stmt);
  return reads.found;
}

}  // namespace velin::primitives::walk
