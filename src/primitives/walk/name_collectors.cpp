/*
 * Walks a syntax tree and appends names to the walker's `names`: those read, those bound, or those
 * at the root of attribute, subscript and call chains. Each walker overrides the visits where its
 * question differs from a plain traversal and leaves the rest to the inherited walk, which comes
 * back through the overrides. Names are kept in visiting order and duplicates stay, so `a + a`
 * reads `a` twice.
 */
#include "primitives/walk/name_collectors.h"

#include <algorithm>

namespace velin::primitives::walk {

using namespace syntax;

namespace {

// Only the last name is compared, so an attribute `TYPE_CHECKING` of any object matches, not just
// that of `typing`.
bool is_type_checking(const Expr& test) {
  if (test.is<ExprName>()) return test.as<ExprName>().id.view() == "TYPE_CHECKING";
  if (test.is<ExprAttribute>()) return test.as<ExprAttribute>().attr.view() == "TYPE_CHECKING";
  return false;
}

}  // namespace

// ---- LoadedNames ----

void LoadedNames::visit_stmt(const Stmt& stmt) {
  switch (stmt.kind) {
    case StmtKind::kFunctionDef: {
      // The body runs later, in its own scope.
      const auto& s = stmt.as<StmtFunctionDef>();
      // Decorators are evaluated when the `def` statement itself runs, so they count whatever
      // `function_bodies` says.
      for (const Decorator& decorator : s.decorators) visit_expr(*decorator.expression);
      if (s.type_params != nullptr) walk_type_params(*s.type_params);
      if (s.parameters != nullptr) walk_parameters(*s.parameters);
      if (s.returns != nullptr && !skip_annotations) visit_expr(*s.returns);
      if (function_bodies) visit_body(s.body);
      return;
    }
    case StmtKind::kAnnAssign: {
      const auto& s = stmt.as<StmtAnnAssign>();
      if (!skip_annotations) visit_expr(*s.annotation);
      if (s.value != nullptr) visit_expr(*s.value);
      return;
    }
    default:
      walk_stmt(stmt);
      return;
  }
}

void LoadedNames::visit_expr(const Expr& expr) {
  if (expr.is<ExprName>()) {
    // The context tells a read from a binding: `x = y` records only `y`.
    if (expr.ctx == ExprContext::kLoad) names.push_back(expr.as<ExprName>().id.view());
    return;
  }
  // Defaults are evaluated when the lambda is created, so they count even if its body does not:
  // `lambda x=d: y` yields `d`, and `y` only with `lambda_bodies`.
  if (expr.is<ExprLambda>() && !lambda_bodies) {
    if (const Parameters* params = expr.as<ExprLambda>().parameters) walk_parameters(*params);
    return;
  }
  walk_expr(expr);
}

void LoadedNames::walk_parameters(const Parameters& params) {
  if (!skip_annotations) {
    // The qualified name reaches the inherited version; an unqualified call would enter this
    // function again without end.
    EvaluationOrderWalker::walk_parameters(params);
    return;
  }
  // Only defaults are left to visit. `*args` and `**kwargs` cannot have one, so they need no loop.
  for (const ParameterWithDefault& p : params.posonlyargs)
    if (p.default_value != nullptr) visit_expr(*p.default_value);
  for (const ParameterWithDefault& p : params.args)
    if (p.default_value != nullptr) visit_expr(*p.default_value);
  for (const ParameterWithDefault& p : params.kwonlyargs)
    if (p.default_value != nullptr) visit_expr(*p.default_value);
}

// ---- WrittenNames ----

void WrittenNames::visit_stmt(const Stmt& stmt) {
  switch (stmt.kind) {
    // A definition binds just its name in the current scope; what its body binds belongs to
    // another scope, so the body is not entered.
    case StmtKind::kFunctionDef:
      names.push_back(stmt.as<StmtFunctionDef>().name.view());
      return;
    case StmtKind::kClassDef:
      names.push_back(stmt.as<StmtClassDef>().name.view());
      return;
    case StmtKind::kImport:
      for (const Alias& alias : stmt.as<StmtImport>().names) {
        if (alias.asname.present()) {
          names.push_back(alias.asname.view());
        } else {
          const std::string_view dotted = alias.name.view();
          // `import a.b.c` binds `a`. Without a dot, `find` returns `npos` and `substr` keeps the
          // whole name.
          names.push_back(dotted.substr(0, dotted.find('.')));
        }
      }
      return;
    case StmtKind::kImportFrom:
      for (const Alias& alias : stmt.as<StmtImportFrom>().names) {
        names.push_back(alias.asname.present() ? alias.asname.view() : alias.name.view());
      }
      return;
    case StmtKind::kIf:
      // Bindings made only for type checkers are not bindings of the running program.
      if (is_type_checking(*stmt.as<StmtIf>().test)) return;
      walk_stmt(stmt);
      return;
    default:
      walk_stmt(stmt);
      return;
  }
}

void WrittenNames::visit_expr(const Expr& expr) {
  // Anything but a load counts as written, deletions included. The walk then goes on to reach
  // names nested deeper, such as walrus targets.
  if (expr.is<ExprName>() && expr.ctx != ExprContext::kLoad) names.push_back(expr.as<ExprName>().id.view());
  walk_expr(expr);
}

void WrittenNames::visit_pattern(const Pattern& pattern) {
  // Pre-order: the pattern's own capture, then those of its sub-patterns.
  const Identifier* capture = nullptr;
  switch (pattern.kind) {
    case PatternKind::kMatchAs: capture = &pattern.as<PatternMatchAs>().name; break;
    case PatternKind::kMatchStar: capture = &pattern.as<PatternMatchStar>().name; break;
    case PatternKind::kMatchMapping: capture = &pattern.as<PatternMatchMapping>().rest; break;
    default: break;
  }
  // A pattern may have no capture, as with the wildcard `_`. For `case [a, *b] as c` the order is
  // `c`, `a`, `b`.
  if (capture != nullptr && capture->present()) names.push_back(capture->view());
  walk_pattern(pattern);
}

// The name in `except E as e` is an identifier, not an expression, so `visit_expr` would not see
// it. A bare `except:` has neither name nor type.
void WrittenNames::visit_except_handler(const ExceptHandler& handler) {
  if (handler.name.present()) names.push_back(handler.name.view());
  if (handler.type != nullptr) visit_expr(*handler.type);
  visit_body(handler.body);
}

// The clause's target is passed over because a comprehension binds it in its own scope, so `[x for
// x in y]` writes nothing; a walrus in a condition is still found.
void WrittenNames::walk_comprehension(const Comprehension& clause) {
  visit_expr(*clause.iter);
  for (const Expr* condition : clause.ifs) visit_expr(*condition);
}

// ---- CalleeRoots and DottedNames ----

void CalleeRoots::visit_expr(const Expr& expr) {
  // In `a.b[0](c)` the call and the subscript each report `a`, so it is recorded twice. In `f()()`
  // the outer call has no root name, and only the inner one records `f`.
  const Expr* chained = expr.is<ExprCall>()        ? expr.as<ExprCall>().func
                        : expr.is<ExprSubscript>() ? expr.as<ExprSubscript>().value
                                                   : nullptr;
  if (chained != nullptr) {
    if (std::optional<std::string_view> root = root_name(*chained)) names.push_back(*root);
  }
  walk_expr(expr);
}

void DottedNames::visit_expr(const Expr& expr) {
  if (expr.is<ExprLambda>()) {
    if (const Parameters* params = expr.as<ExprLambda>().parameters) walk_parameters(*params);
    return;
  }
  if (expr.is<ExprAttribute>() || expr.is<ExprSubscript>()) {
    // Every link of a chain reports its root, so `a.b.c` records `a` twice, while a bare `a` is
    // not recorded.
    if (std::optional<std::string_view> root = root_name(expr)) names.push_back(*root);
  }
  walk_expr(expr);
}

// Follows the leftmost operand down: `a.b[0].c` gives `a`, but `f().x` gives none because the call
// ends the chain.
std::optional<std::string_view> root_name(const Expr& expr) {
  const Expr* e = &expr;
  while (true) {
    switch (e->kind) {
      case ExprKind::kName: return e->as<ExprName>().id.view();
      case ExprKind::kAttribute: e = e->as<ExprAttribute>().value; break;
      case ExprKind::kSubscript: e = e->as<ExprSubscript>().value; break;
      default: return std::nullopt;
    }
  }
}

bool callee_name(const Expr& expr, std::span<const std::string_view> names) {
  if (!expr.is<ExprCall>()) return false;
  const Expr* callee = expr.as<ExprCall>().func;
  // One subscript is peeled off, so `f[T](x)` is matched as `f`; `f[T][U](x)` still has a
  // subscript left and fails.
  if (callee->is<ExprSubscript>()) callee = callee->as<ExprSubscript>().value;
  std::string_view name;
  if (callee->is<ExprName>()) {
    name = callee->as<ExprName>().id.view();
  } else if (callee->is<ExprAttribute>()) {
    // The object before the dot is ignored: `m.f()` and `self.f()` both match `f`.
    name = callee->as<ExprAttribute>().attr.view();
  } else {
    return false;
  }
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace velin::primitives::walk
