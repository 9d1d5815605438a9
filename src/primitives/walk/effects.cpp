#include "primitives/walk/effects.h"

namespace velin::primitives::walk {

using namespace syntax;

void EffectDetector::visit_expr(const Expr& expr) {
  if (has_effects) return;  // the answer cannot change
  switch (expr.kind) {
    case ExprKind::kListComp: case ExprKind::kSetComp: case ExprKind::kDictComp: case ExprKind::kGenerator:
    case ExprKind::kAwait: case ExprKind::kCall: case ExprKind::kIpyEscapeCommand:
      has_effects = true;
      return;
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

}  // namespace velin::primitives::walk
