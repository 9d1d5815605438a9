// Collectors of the names a statement or expression reads, binds or calls, for the dependency
// questions of the reordering and import rules. Each walks the tree in evaluation order (a value
// before its targets, positional arguments before keyword values, comprehension clauses before
// the element) and appends views of the tree's identifiers to `names` in visit order, duplicates
// kept; the views live as long as the tree.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/ast.h"
#include "syntax/walk.h"

namespace velin::primitives::walk {

/// The names a statement or expression reads (names in load context). Function bodies and
/// lambda bodies are left out; with `skip_annotations`, every annotation is too (parameters,
/// return annotations, annotated assignments). An annotated assignment's target is never read.
/// With `function_bodies`, the bodies of nested defs are walked after their headers (what a
/// definition reads whenever it runs, for the dependency order of reordered statements); with
/// `lambda_bodies`, lambda bodies are walked after their parameters (what a lambda reads when
/// it is called).
class LoadedNames : public syntax::EvaluationOrderWalker<LoadedNames> {
 public:
  std::vector<std::string_view> names;
  bool skip_annotations = false;
  bool function_bodies = false;
  bool lambda_bodies = false;

  void visit_stmt(const syntax::Stmt& stmt);
  void visit_expr(const syntax::Expr& expr);
  void walk_parameters(const syntax::Parameters& params);
};

/// The names a statement binds where it runs: definition names (nothing else of a definition),
/// import names, store and delete targets (lambda bodies included), handler names (before the
/// handler's type), match captures (pre-order, before the guard). Comprehension targets are not
/// bindings of the statement. An `if` whose test is the name or an attribute `TYPE_CHECKING` is
/// skipped whole, `elif` and `else` included.
class WrittenNames : public syntax::EvaluationOrderWalker<WrittenNames> {
 public:
  std::vector<std::string_view> names;

  void visit_stmt(const syntax::Stmt& stmt);
  void visit_expr(const syntax::Expr& expr);
  void visit_pattern(const syntax::Pattern& pattern);
  void visit_except_handler(const syntax::ExceptHandler& handler);
  void walk_comprehension(const syntax::Comprehension& clause);
};

/// For every call and subscript anywhere in a statement (nested bodies, lambdas, patterns and
/// interpolations included), the root name of what is called or subscripted, outer first.
class CalleeRoots : public syntax::EvaluationOrderWalker<CalleeRoots> {
 public:
  std::vector<std::string_view> names;

  void visit_expr(const syntax::Expr& expr);
};

/// For every attribute access and subscript in an expression (lambda bodies left out), the root
/// name of the chain: a chain of k links over one name gives that name k times.
class DottedNames : public syntax::EvaluationOrderWalker<DottedNames> {
 public:
  std::vector<std::string_view> names;

  void visit_expr(const syntax::Expr& expr);
  // Inherited: `walk_parameters` (defaults, then annotations, always included).
};

/// The name a chain of attribute accesses and subscripts starts from (`a.b[c].d` gives a); none
/// when the chain passes through anything else, such as a call.
std::optional<std::string_view> root_name(const syntax::Expr& expr);

/// True when `expr` is a call of a name or attribute in `names`, the callee possibly subscripted
/// once: for {auto}, `auto()`, `enum.auto()` and `auto[int]()`, but not `auto()()` or `auto`.
bool callee_name(const syntax::Expr& expr, std::span<const std::string_view> names);

/// `callee_name` over a fixed set, as a predicate (for `any_over_expr`).
class CalleeName {
 public:
  explicit CalleeName(std::span<const std::string_view> names) : names_(names) {}
  bool operator()(const syntax::Expr& expr) const { return callee_name(expr, names_); }

 private:
  std::span<const std::string_view> names_;
};

}  // namespace velin::primitives::walk
