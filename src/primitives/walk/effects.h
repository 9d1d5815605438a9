// Whether evaluating an expression may run code, in the narrow sense reordering and moving need:
// a call, an `await`, a comprehension or generator expression, or an IPython escape command
// anywhere outside a `lambda` body. Attribute access, subscripts, operators, `yield` and the
// walrus do not count by themselves.
#pragma once

#include "syntax/ast.h"
#include "syntax/walk.h"

namespace velin::primitives::walk {

/// One flag over an evaluation-order walk. It starts false and only a walk sets it; a caller may
/// run the detector over several expressions (all defaults of a signature) and read the flag at
/// the end. Allocates nothing.
class EffectDetector : public syntax::EvaluationOrderWalker<EffectDetector> {
 public:
  bool has_effects = false;

  /// Tests `expr` itself: a call, `await`, comprehension, generator or IPython escape sets the
  /// flag; a `lambda` is tested through its parameters only (its body runs later); anything
  /// else through its children.
  void visit_expr(const syntax::Expr& expr);

  // Inherited: `walk_expr` (the children of one expression, its own kind not tested),
  // `walk_parameters` (defaults, then annotations), `walk_comprehension` (iterable, target,
  // conditions) and `visit_fstring_element` (an interpolation and its format specification).
};

/// True when `expr` (its own kind included) may run code.
bool expr_has_effects(const syntax::Expr& expr);

/// True when `stmt` reads its namespace as a whole: a call of `locals`, `globals`, `eval` or
/// `exec`, or of `vars` or `dir` without arguments (`"%(a)s" % locals()` in a class body). What
/// such a read sees depends on which statements ran before it, which no list of read names tells,
/// so the statements around it keep their order.
bool reads_namespace_whole(const syntax::Stmt& stmt);

}  // namespace velin::primitives::walk
