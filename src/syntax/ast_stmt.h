// Statement, pattern and module nodes of the syntax tree.
#pragma once

#include <cstdint>

#include "syntax/ast_expr.h"

namespace velin::syntax {

struct Stmt {
  StmtKind kind;
  uint8_t flags = 0;
  TextRange range;  // first to last token; excludes a trailing ";", comments and the line break

  template <class T>
  bool is() const { return kind == T::kKind; }
  template <class T>
  T& as() {
    if (kind != T::kKind) [[unlikely]] fatal_invariant("invariant: statement node accessed as another kind");
    return static_cast<T&>(*this);
  }
  template <class T>
  const T& as() const { return const_cast<Stmt*>(this)->as<T>(); }
};

struct Pattern {
  PatternKind kind;
  TextRange range;

  template <class T>
  bool is() const { return kind == T::kKind; }
  template <class T>
  T& as() {
    if (kind != T::kKind) [[unlikely]] fatal_invariant("invariant: pattern node accessed as another kind");
    return static_cast<T&>(*this);
  }
  template <class T>
  const T& as() const { return const_cast<Pattern*>(this)->as<T>(); }
};

/// One parameter: its range includes a leading "*" or "**" and runs through its annotation.
struct Parameter {
  TextRange range;
  Identifier name;
  Expr* annotation;  // may be a Starred for `*args: *Ts`
};
struct ParameterWithDefault {
  TextRange range;  // the parameter through its default
  Parameter parameter;
  Expr* default_value;
};
/// A parameter list without its parentheses (a lambda's runs up to its ":").
struct Parameters {
  TextRange range;
  List<ParameterWithDefault> posonlyargs;
  List<ParameterWithDefault> args;
  Parameter* vararg;
  List<ParameterWithDefault> kwonlyargs;
  Parameter* kwarg;
};
struct TypeParam {
  TypeParamKind kind;
  TextRange range;
  Identifier name;
  Expr* bound;          // TypeVar only
  Expr* default_value;  // PEP 696 default
};
/// A type parameter list from "[" to "]" inclusive.
struct TypeParams {
  TextRange range;
  List<TypeParam> params;
};
/// A decorator from its "@" through its expression.
struct Decorator {
  TextRange range;
  Expr* expression;
};
struct Alias {
  TextRange range;
  Identifier name;    // dotted for `import a.b`
  Identifier asname;  // absent without `as`
};
struct WithItem {
  TextRange range;
  Expr* context_expr;
  Expr* optional_vars;
};
/// An `elif` (with a test) or `else` (without) clause, from its keyword to the end of its body.
struct ElifElseClause {
  TextRange range;
  Expr* test;
  List<Stmt*> body;
};
struct ExceptHandler {
  TextRange range;
  Expr* type;
  Identifier name;
  List<Stmt*> body;
};
struct MatchCase {
  TextRange range;
  Pattern* pattern;
  Expr* guard;
  List<Stmt*> body;
};

#define VELIN_STMT_NODE(name) static constexpr StmtKind kKind = StmtKind::k##name;

struct StmtFunctionDef : Stmt { VELIN_STMT_NODE(FunctionDef)
  bool is_async;
  List<Decorator> decorators;
  Identifier name;
  TypeParams* type_params;
  Parameters* parameters;
  Expr* returns;
  List<Stmt*> body;
};
struct StmtClassDef : Stmt { VELIN_STMT_NODE(ClassDef)
  List<Decorator> decorators;
  Identifier name;
  TypeParams* type_params;
  Arguments* arguments;  // present for `class A():`
  List<Stmt*> body;
};
struct StmtReturn : Stmt { VELIN_STMT_NODE(Return)
  Expr* value;
};
struct StmtDelete : Stmt { VELIN_STMT_NODE(Delete)
  List<Expr*> targets;
};
struct StmtTypeAlias : Stmt { VELIN_STMT_NODE(TypeAlias)
  Expr* name;
  TypeParams* type_params;
  Expr* value;
};
struct StmtAssign : Stmt { VELIN_STMT_NODE(Assign)
  List<Expr*> targets;
  Expr* value;
};
struct StmtAugAssign : Stmt { VELIN_STMT_NODE(AugAssign)
  Operator op;
  Expr* target;
  Expr* value;
};
struct StmtAnnAssign : Stmt { VELIN_STMT_NODE(AnnAssign)
  bool simple;  // a bare name target, not parenthesized
  Expr* target;
  Expr* annotation;
  Expr* value;
};
struct StmtFor : Stmt { VELIN_STMT_NODE(For)
  bool is_async;
  Expr* target;
  Expr* iter;
  List<Stmt*> body;
  List<Stmt*> orelse;
};
struct StmtWhile : Stmt { VELIN_STMT_NODE(While)
  Expr* test;
  List<Stmt*> body;
  List<Stmt*> orelse;
};
struct StmtIf : Stmt { VELIN_STMT_NODE(If)
  Expr* test;
  List<Stmt*> body;
  List<ElifElseClause> elif_else_clauses;
};
struct StmtWith : Stmt { VELIN_STMT_NODE(With)
  bool is_async;
  List<WithItem> items;
  List<Stmt*> body;
};
struct StmtMatch : Stmt { VELIN_STMT_NODE(Match)
  Expr* subject;
  List<MatchCase> cases;
};
struct StmtRaise : Stmt { VELIN_STMT_NODE(Raise)
  Expr* exc;
  Expr* cause;
};
struct StmtTry : Stmt { VELIN_STMT_NODE(Try)
  bool is_star;
  List<Stmt*> body;
  List<ExceptHandler> handlers;
  List<Stmt*> orelse;
  List<Stmt*> finalbody;
};
struct StmtAssert : Stmt { VELIN_STMT_NODE(Assert)
  Expr* test;
  Expr* msg;
};
struct StmtImport : Stmt { VELIN_STMT_NODE(Import)
  List<Alias> names;
};
struct StmtImportFrom : Stmt { VELIN_STMT_NODE(ImportFrom)
  uint32_t level;
  Identifier module;  // dotted; absent for `from . import x`
  List<Alias> names;
};
struct StmtGlobal : Stmt { VELIN_STMT_NODE(Global)
  List<Identifier> names;
};
struct StmtNonlocal : Stmt { VELIN_STMT_NODE(Nonlocal)
  List<Identifier> names;
};
struct StmtExpr : Stmt { VELIN_STMT_NODE(Expr)
  Expr* value;
};
struct StmtPass : Stmt { VELIN_STMT_NODE(Pass) };
struct StmtBreak : Stmt { VELIN_STMT_NODE(Break) };
struct StmtContinue : Stmt { VELIN_STMT_NODE(Continue) };
struct StmtIpyEscapeCommand : Stmt { VELIN_STMT_NODE(IpyEscapeCommand)
  IpyEscapeKind escape_kind;
  ArenaString value;
};
#undef VELIN_STMT_NODE

#define VELIN_PATTERN_NODE(name) static constexpr PatternKind kKind = PatternKind::k##name;
struct PatternMatchValue : Pattern { VELIN_PATTERN_NODE(MatchValue)
  Expr* value;
};
struct PatternMatchSingleton : Pattern { VELIN_PATTERN_NODE(MatchSingleton)
  Singleton value;
};
struct PatternMatchSequence : Pattern { VELIN_PATTERN_NODE(MatchSequence)
  List<Pattern*> patterns;
};
struct PatternMatchMapping : Pattern { VELIN_PATTERN_NODE(MatchMapping)
  List<Expr*> keys;
  List<Pattern*> patterns;
  Identifier rest;  // after "**"
};
struct PatternKeyword {
  TextRange range;
  Identifier attr;
  Pattern* pattern;
};
/// The parenthesized part of a class pattern, "(" to ")" inclusive.
struct PatternArguments {
  TextRange range;
  List<Pattern*> patterns;
  List<PatternKeyword> keywords;
};
struct PatternMatchClass : Pattern { VELIN_PATTERN_NODE(MatchClass)
  Expr* cls;
  PatternArguments arguments;
};
struct PatternMatchStar : Pattern { VELIN_PATTERN_NODE(MatchStar)
  Identifier name;  // absent for `*_`
};
struct PatternMatchAs : Pattern { VELIN_PATTERN_NODE(MatchAs)
  Pattern* pattern;  // null for a capture or `_`
  Identifier name;   // absent for `_`
};
struct PatternMatchOr : Pattern { VELIN_PATTERN_NODE(MatchOr)
  List<Pattern*> patterns;
};
#undef VELIN_PATTERN_NODE

struct Module {
  TextRange range;
  List<Stmt*> body;
};

/// Calls `visit(List<Stmt*>)` for every suite nested directly in `s`, in source order: bodies,
/// `elif`/`else` clauses, handlers, cases, `else` and `finally` suites (empty ones included).
template <class F>
void for_each_suite(const Stmt& s, F&& visit) {
  switch (s.kind) {
    case StmtKind::kFunctionDef: visit(s.as<StmtFunctionDef>().body); break;
    case StmtKind::kClassDef: visit(s.as<StmtClassDef>().body); break;
    case StmtKind::kFor: visit(s.as<StmtFor>().body); visit(s.as<StmtFor>().orelse); break;
    case StmtKind::kWhile: visit(s.as<StmtWhile>().body); visit(s.as<StmtWhile>().orelse); break;
    case StmtKind::kWith: visit(s.as<StmtWith>().body); break;
    case StmtKind::kIf:
      visit(s.as<StmtIf>().body);
      for (const auto& clause : s.as<StmtIf>().elif_else_clauses) visit(clause.body);
      break;
    case StmtKind::kMatch:
      for (const auto& c : s.as<StmtMatch>().cases) visit(c.body);
      break;
    case StmtKind::kTry:
      visit(s.as<StmtTry>().body);
      for (const auto& h : s.as<StmtTry>().handlers) visit(h.body);
      visit(s.as<StmtTry>().orelse);
      visit(s.as<StmtTry>().finalbody);
      break;
    default:
      break;
  }
}

}  // namespace velin::syntax
