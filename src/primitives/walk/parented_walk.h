// The source-order walk that keeps the chain of ancestors of the expression it hands out. A rule
// supplies one hook and gets the parent (and every ancestor) of each expression it visits: the
// parenthesized range of an expression is taken against its parent, and many decisions depend on
// the parent's kind.
//
//   f(a, k=b, *c)      hook sees f (parent: the call, 43), a, b, *c (the argument list, 78),
//                      then c (the starred expression, 54)
//
// Only modules (0), statements (2 + kind), expressions (27 + kind) and argument lists (78) are
// pushed. Decorators, parameters, keywords, comprehension clauses, handlers, clauses, cases,
// patterns, type parameters and f-string elements are not: their expressions are parented by
// the nearest pushed node (a default value by its definition, a keyword value by the argument
// list, a mapping-pattern key by its `match`). Names that are not expressions are never visited.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <vector>

#include "support/check.h"
#include "syntax/ast.h"
#include "syntax/visitor.h"

namespace velin::primitives::walk {

/// The kind of node an ancestor entry refers to: `syntax::kModuleTag` (0), `syntax::node_tag`
/// of a statement (2..26) or an expression (27..59) kind, or `syntax::kArgumentsTag` (78).
using NodeTag = uint8_t;

/// One entry of the ancestor stack: a tag and the node it tags.
struct NodeRef {
  NodeTag tag = syntax::kModuleTag;
  const void* node = nullptr;

  static NodeRef of(const syntax::Module& module) { return {syntax::kModuleTag, &module}; }
  static NodeRef of(const syntax::Stmt& stmt) { return {syntax::node_tag(stmt.kind), &stmt}; }
  static NodeRef of(const syntax::Expr& expr) { return {syntax::node_tag(expr.kind), &expr}; }
  static NodeRef of(const syntax::Arguments& args) { return {syntax::kArgumentsTag, &args}; }

  bool is_module() const { return tag == syntax::kModuleTag; }
  bool is_stmt() const { return tag >= 2 && tag < 27; }
  bool is_expr() const { return tag >= 27 && tag < 60; }
  bool is_arguments() const { return tag == syntax::kArgumentsTag; }
  bool is(syntax::StmtKind kind) const { return tag == syntax::node_tag(kind); }
  bool is(syntax::ExprKind kind) const { return tag == syntax::node_tag(kind); }

  const syntax::Module& module() const { return checked<syntax::Module>(is_module()); }
  const syntax::Stmt& stmt() const { return checked<syntax::Stmt>(is_stmt()); }
  const syntax::Expr& expr() const { return checked<syntax::Expr>(is_expr()); }
  const syntax::Arguments& arguments() const { return checked<syntax::Arguments>(is_arguments()); }

 private:
  template <class T>
  const T& checked(bool ok) const {
    VELIN_CHECK(ok, "invariant: ancestor entry read as another kind");
    return *static_cast<const T*>(node);
  }
};

/// What a visitor of the walk supplies:
///
///   bool visit_expr(const syntax::Expr& expr, std::span<const NodeRef> ancestors);
///
/// called for every expression the walk reaches, before it is pushed; `ancestors.back()` is its
/// parent. It returns whether the walk descends into the expression's children. A visitor may
/// also supply
///
///   bool enter_stmt(const syntax::Stmt& stmt);
///
/// asked before each statement: false steps over the statement and everything in it.
template <class V>
concept ParentedVisitor = requires(V& v, const syntax::Expr& e, std::span<const NodeRef> a) {
  { v.visit_expr(e, a) } -> std::convertible_to<bool>;
};

/// The walk, specialised per visitor type (the hook is a direct call). One stack serves the
/// whole walk; every step pops what it pushed, so the seed is never removed.
template <ParentedVisitor Visitor>
class ParentedWalk : private syntax::SourceOrderVisitor<ParentedWalk<Visitor>> {
  using Base = syntax::SourceOrderVisitor<ParentedWalk<Visitor>>;
  friend Base;

 public:
  /// A walk seeded with `seed`: the module for a file walk, or the parent of the subtree a
  /// sub-walk starts at.
  ParentedWalk(NodeRef seed, Visitor& visitor) : visitor_(visitor) {
    ancestors_.reserve(1);
    ancestors_.push_back(seed);
  }

  /// Visits every top-level statement of `module` in order (the walk seeded with the module).
  void visit_module(const syntax::Module& module) {
    for (const syntax::Stmt* stmt : module.body) visit_stmt(*stmt);
  }

  /// Pushes the statement, visits its children in source order, pops. Statements reach the
  /// visitor only as ancestors.
  void visit_stmt(const syntax::Stmt& stmt) {
    if constexpr (requires { visitor_.enter_stmt(stmt); }) {
      if (!visitor_.enter_stmt(stmt)) return;
    }
    ancestors_.push_back(NodeRef::of(stmt));
    Base::walk_stmt(stmt);
    ancestors_.pop_back();
  }

  /// Hands `expr` to the hook with the stack; when the hook descends, pushes it, visits its
  /// children in source order and pops.
  void visit_expr(const syntax::Expr& expr) {
    if (!visitor_.visit_expr(expr, std::span<const NodeRef>(ancestors_))) return;
    ancestors_.push_back(NodeRef::of(expr));
    Base::walk_expr(expr);
    ancestors_.pop_back();
  }

  /// Pushes the argument list, visits positional arguments and keyword values merged by start
  /// (a positional argument first on equal starts), pops. Keyword names are not visited.
  void visit_arguments(const syntax::Arguments& args) {
    ancestors_.push_back(NodeRef::of(args));
    Base::walk_arguments(args);
    ancestors_.pop_back();
  }

  /// The top entry: the parent of the expression being handed to the visitor.
  const NodeRef& parent() const {
    VELIN_CHECK(!ancestors_.empty(), "seeded with the module node");
    return ancestors_.back();
  }
  /// The whole stack, the seed first and the parent last.
  std::span<const NodeRef> ancestors() const { return ancestors_; }

  Visitor& visitor() { return visitor_; }

 private:
  Visitor& visitor_;
  std::vector<NodeRef> ancestors_;
};

/// Walks the whole of `module` with `visitor`.
template <ParentedVisitor Visitor>
void walk_module(const syntax::Module& module, Visitor& visitor) {
  ParentedWalk<Visitor> walk(NodeRef::of(module), visitor);
  walk.visit_module(module);
}

}  // namespace velin::primitives::walk
