// Evaluation-order walk over the syntax tree: a compile-time (CRTP) walker whose per-node steps a
// derived class may replace. Children are met roughly in the order Python evaluates them:
//
//   x = f(k=1, *rest)      visits f, *rest, rest, 1, then x      (value before targets;
//                                                                 positional before keywords)
//   def g(a: A = d): ...   visits d, then A                      (defaults before annotations)
//   [e for t in it if c]   visits it, t, c, then e               (clauses before the element)
//   a if c else b          visits c, a, b                        (test before branches)
//
// A derived class defines any of the steps `visit_stmt`, `visit_expr`, `visit_pattern`,
// `walk_parameters`, `walk_comprehension`, `walk_arguments`, `walk_type_params`,
// `visit_fstring_element`, `visit_except_handler`, `visit_match_case`; the `walk_*` of this base
// descend into the children and call the derived steps for each.
#pragma once

#include "syntax/ast.h"

namespace velin::syntax {

template <class Derived>
class EvaluationOrderWalker {
 public:
  void visit_body(const List<Stmt*>& body) {
    for (const Stmt* stmt : body) self().visit_stmt(*stmt);
  }
  void visit_stmt(const Stmt& stmt) { walk_stmt(stmt); }
  void visit_expr(const Expr& expr) { walk_expr(expr); }
  void visit_pattern(const Pattern& pattern) { walk_pattern(pattern); }
  void visit_except_handler(const ExceptHandler& handler) {
    if (handler.type != nullptr) self().visit_expr(*handler.type);
    self().visit_body(handler.body);
  }
  void visit_match_case(const MatchCase& match_case) {
    self().visit_pattern(*match_case.pattern);
    if (match_case.guard != nullptr) self().visit_expr(*match_case.guard);
    self().visit_body(match_case.body);
  }
  void visit_fstring_element(const InterpolatedElement& element) {
    if (element.kind != ElementKind::kInterpolation) return;
    self().visit_expr(*element.expression);
    if (element.format_spec != nullptr) {
      for (const InterpolatedElement& inner : element.format_spec->elements)
        self().visit_fstring_element(inner);
    }
  }

  void walk_stmt(const Stmt& stmt) {
    Derived& d = self();
    switch (stmt.kind) {
      case StmtKind::kFunctionDef: {
        const auto& s = stmt.as<StmtFunctionDef>();
        for (const Decorator& decorator : s.decorators) d.visit_expr(*decorator.expression);
        if (s.type_params != nullptr) d.walk_type_params(*s.type_params);
        if (s.parameters != nullptr) d.walk_parameters(*s.parameters);
        if (s.returns != nullptr) d.visit_expr(*s.returns);
        d.visit_body(s.body);
        break;
      }
      case StmtKind::kClassDef: {
        const auto& s = stmt.as<StmtClassDef>();
        for (const Decorator& decorator : s.decorators) d.visit_expr(*decorator.expression);
        if (s.type_params != nullptr) d.walk_type_params(*s.type_params);
        if (s.arguments != nullptr) d.walk_arguments(*s.arguments);
        d.visit_body(s.body);
        break;
      }
      case StmtKind::kReturn:
        if (const Expr* value = stmt.as<StmtReturn>().value) d.visit_expr(*value);
        break;
      case StmtKind::kDelete:
        for (const Expr* target : stmt.as<StmtDelete>().targets) d.visit_expr(*target);
        break;
      case StmtKind::kTypeAlias: {
        const auto& s = stmt.as<StmtTypeAlias>();
        d.visit_expr(*s.value);
        if (s.type_params != nullptr) d.walk_type_params(*s.type_params);
        d.visit_expr(*s.name);
        break;
      }
      case StmtKind::kAssign: {
        const auto& s = stmt.as<StmtAssign>();
        d.visit_expr(*s.value);
        for (const Expr* target : s.targets) d.visit_expr(*target);
        break;
      }
      case StmtKind::kAugAssign: {
        const auto& s = stmt.as<StmtAugAssign>();
        d.visit_expr(*s.value);
        d.visit_expr(*s.target);
        break;
      }
      case StmtKind::kAnnAssign: {
        const auto& s = stmt.as<StmtAnnAssign>();
        if (s.value != nullptr) d.visit_expr(*s.value);
        d.visit_expr(*s.annotation);
        d.visit_expr(*s.target);
        break;
      }
      case StmtKind::kFor: {
        const auto& s = stmt.as<StmtFor>();
        d.visit_expr(*s.iter);
        d.visit_expr(*s.target);
        d.visit_body(s.body);
        d.visit_body(s.orelse);
        break;
      }
      case StmtKind::kWhile: {
        const auto& s = stmt.as<StmtWhile>();
        d.visit_expr(*s.test);
        d.visit_body(s.body);
        d.visit_body(s.orelse);
        break;
      }
      case StmtKind::kIf: {
        const auto& s = stmt.as<StmtIf>();
        d.visit_expr(*s.test);
        d.visit_body(s.body);
        for (const ElifElseClause& clause : s.elif_else_clauses) {
          if (clause.test != nullptr) d.visit_expr(*clause.test);
          d.visit_body(clause.body);
        }
        break;
      }
      case StmtKind::kWith: {
        const auto& s = stmt.as<StmtWith>();
        for (const WithItem& item : s.items) {
          d.visit_expr(*item.context_expr);
          if (item.optional_vars != nullptr) d.visit_expr(*item.optional_vars);
        }
        d.visit_body(s.body);
        break;
      }
      case StmtKind::kMatch: {
        const auto& s = stmt.as<StmtMatch>();
        d.visit_expr(*s.subject);
        for (const MatchCase& match_case : s.cases) d.visit_match_case(match_case);
        break;
      }
      case StmtKind::kRaise: {
        const auto& s = stmt.as<StmtRaise>();
        if (s.exc != nullptr) d.visit_expr(*s.exc);
        if (s.cause != nullptr) d.visit_expr(*s.cause);
        break;
      }
      case StmtKind::kTry: {
        const auto& s = stmt.as<StmtTry>();
        d.visit_body(s.body);
        for (const ExceptHandler& handler : s.handlers) d.visit_except_handler(handler);
        d.visit_body(s.orelse);
        d.visit_body(s.finalbody);
        break;
      }
      case StmtKind::kAssert: {
        const auto& s = stmt.as<StmtAssert>();
        d.visit_expr(*s.test);
        if (s.msg != nullptr) d.visit_expr(*s.msg);
        break;
      }
      case StmtKind::kExpr:
        d.visit_expr(*stmt.as<StmtExpr>().value);
        break;
      case StmtKind::kImport: case StmtKind::kImportFrom: case StmtKind::kGlobal:
      case StmtKind::kNonlocal: case StmtKind::kPass: case StmtKind::kBreak:
      case StmtKind::kContinue: case StmtKind::kIpyEscapeCommand:
        break;
    }
  }

  void walk_expr(const Expr& expr) {
    Derived& d = self();
    switch (expr.kind) {
      case ExprKind::kBoolOp:
        for (const Expr* value : expr.as<ExprBoolOp>().values) d.visit_expr(*value);
        break;
      case ExprKind::kNamed:
        d.visit_expr(*expr.as<ExprNamed>().value);
        d.visit_expr(*expr.as<ExprNamed>().target);
        break;
      case ExprKind::kBinOp:
        d.visit_expr(*expr.as<ExprBinOp>().left);
        d.visit_expr(*expr.as<ExprBinOp>().right);
        break;
      case ExprKind::kUnaryOp: d.visit_expr(*expr.as<ExprUnaryOp>().operand); break;
      case ExprKind::kLambda: {
        const auto& e = expr.as<ExprLambda>();
        if (e.parameters != nullptr) d.walk_parameters(*e.parameters);
        d.visit_expr(*e.body);
        break;
      }
      case ExprKind::kIf: {
        const auto& e = expr.as<ExprIf>();
        d.visit_expr(*e.test);
        d.visit_expr(*e.body);
        d.visit_expr(*e.orelse);
        break;
      }
      case ExprKind::kDict:
        for (const DictItem& item : expr.as<ExprDict>().items) {
          if (item.key != nullptr) d.visit_expr(*item.key);
          d.visit_expr(*item.value);
        }
        break;
      case ExprKind::kSet:
        for (const Expr* elt : expr.as<ExprSet>().elts) d.visit_expr(*elt);
        break;
      case ExprKind::kListComp: walk_elt_comprehension(expr.as<ExprListComp>()); break;
      case ExprKind::kSetComp: walk_elt_comprehension(expr.as<ExprSetComp>()); break;
      case ExprKind::kGenerator: walk_elt_comprehension(expr.as<ExprGenerator>()); break;
      case ExprKind::kDictComp: {
        const auto& e = expr.as<ExprDictComp>();
        for (const Comprehension& clause : e.generators) d.walk_comprehension(clause);
        d.visit_expr(*e.key);
        d.visit_expr(*e.value);
        break;
      }
      case ExprKind::kAwait: d.visit_expr(*expr.as<ExprAwait>().value); break;
      case ExprKind::kYield:
        if (const Expr* value = expr.as<ExprYield>().value) d.visit_expr(*value);
        break;
      case ExprKind::kYieldFrom: d.visit_expr(*expr.as<ExprYieldFrom>().value); break;
      case ExprKind::kCompare: {
        const auto& e = expr.as<ExprCompare>();
        d.visit_expr(*e.left);
        for (const Expr* comparator : e.comparators) d.visit_expr(*comparator);
        break;
      }
      case ExprKind::kCall:
        d.visit_expr(*expr.as<ExprCall>().func);
        d.walk_arguments(expr.as<ExprCall>().arguments);
        break;
      case ExprKind::kFString: walk_string_parts(expr.as<ExprFString>().parts); break;
      case ExprKind::kTString: walk_string_parts(expr.as<ExprTString>().parts); break;
      case ExprKind::kAttribute: d.visit_expr(*expr.as<ExprAttribute>().value); break;
      case ExprKind::kSubscript:
        d.visit_expr(*expr.as<ExprSubscript>().value);
        d.visit_expr(*expr.as<ExprSubscript>().slice);
        break;
      case ExprKind::kStarred: d.visit_expr(*expr.as<ExprStarred>().value); break;
      case ExprKind::kList:
        for (const Expr* elt : expr.as<ExprList>().elts) d.visit_expr(*elt);
        break;
      case ExprKind::kTuple:
        for (const Expr* elt : expr.as<ExprTuple>().elts) d.visit_expr(*elt);
        break;
      case ExprKind::kSlice: {
        const auto& e = expr.as<ExprSlice>();
        if (e.lower != nullptr) d.visit_expr(*e.lower);
        if (e.upper != nullptr) d.visit_expr(*e.upper);
        if (e.step != nullptr) d.visit_expr(*e.step);
        break;
      }
      case ExprKind::kStringLiteral: case ExprKind::kBytesLiteral: case ExprKind::kNumberLiteral:
      case ExprKind::kBooleanLiteral: case ExprKind::kNoneLiteral: case ExprKind::kEllipsisLiteral:
      case ExprKind::kName: case ExprKind::kIpyEscapeCommand:
        break;
    }
  }

  /// Defaults (positional-only, ordinary, keyword-only), then annotations (positional-only,
  /// ordinary, `*args`, keyword-only, `**kwargs`).
  void walk_parameters(const Parameters& params) {
    Derived& d = self();
    for (const ParameterWithDefault& p : params.posonlyargs)
      if (p.default_value != nullptr) d.visit_expr(*p.default_value);
    for (const ParameterWithDefault& p : params.args)
      if (p.default_value != nullptr) d.visit_expr(*p.default_value);
    for (const ParameterWithDefault& p : params.kwonlyargs)
      if (p.default_value != nullptr) d.visit_expr(*p.default_value);
    for (const ParameterWithDefault& p : params.posonlyargs) visit_annotation(p.parameter);
    for (const ParameterWithDefault& p : params.args) visit_annotation(p.parameter);
    if (params.vararg != nullptr) visit_annotation(*params.vararg);
    for (const ParameterWithDefault& p : params.kwonlyargs) visit_annotation(p.parameter);
    if (params.kwarg != nullptr) visit_annotation(*params.kwarg);
  }

  /// Every positional argument (starred ones included), then every keyword value.
  void walk_arguments(const Arguments& args) {
    for (const Expr* arg : args.args) self().visit_expr(*arg);
    for (const Keyword& keyword : args.keywords) self().visit_expr(*keyword.value);
  }

  /// The iterable, the target, then each condition.
  void walk_comprehension(const Comprehension& clause) {
    self().visit_expr(*clause.iter);
    self().visit_expr(*clause.target);
    for (const Expr* condition : clause.ifs) self().visit_expr(*condition);
  }

  /// For each type parameter: its bound, then its default.
  void walk_type_params(const TypeParams& params) {
    for (const TypeParam& param : params.params) {
      if (param.bound != nullptr) self().visit_expr(*param.bound);
      if (param.default_value != nullptr) self().visit_expr(*param.default_value);
    }
  }

  /// Value, key and class expressions and sub-patterns: a mapping's keys before its values, a
  /// class pattern's class, positional sub-patterns, then keyword sub-patterns.
  void walk_pattern(const Pattern& pattern) {
    Derived& d = self();
    switch (pattern.kind) {
      case PatternKind::kMatchValue: d.visit_expr(*pattern.as<PatternMatchValue>().value); break;
      case PatternKind::kMatchSingleton: case PatternKind::kMatchStar: break;
      case PatternKind::kMatchSequence:
        for (const Pattern* p : pattern.as<PatternMatchSequence>().patterns) d.visit_pattern(*p);
        break;
      case PatternKind::kMatchMapping: {
        const auto& p = pattern.as<PatternMatchMapping>();
        for (const Expr* key : p.keys) d.visit_expr(*key);
        for (const Pattern* sub : p.patterns) d.visit_pattern(*sub);
        break;
      }
      case PatternKind::kMatchClass: {
        const auto& p = pattern.as<PatternMatchClass>();
        d.visit_expr(*p.cls);
        for (const Pattern* sub : p.arguments.patterns) d.visit_pattern(*sub);
        for (const PatternKeyword& keyword : p.arguments.keywords) d.visit_pattern(*keyword.pattern);
        break;
      }
      case PatternKind::kMatchAs:
        if (const Pattern* sub = pattern.as<PatternMatchAs>().pattern) d.visit_pattern(*sub);
        break;
      case PatternKind::kMatchOr:
        for (const Pattern* p : pattern.as<PatternMatchOr>().patterns) d.visit_pattern(*p);
        break;
    }
  }

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }

 private:
  void visit_annotation(const Parameter& parameter) {
    if (parameter.annotation != nullptr) self().visit_expr(*parameter.annotation);
  }
  template <class Comp>
  void walk_elt_comprehension(const Comp& e) {
    for (const Comprehension& clause : e.generators) self().walk_comprehension(clause);
    self().visit_expr(*e.elt);
  }
  void walk_string_parts(const List<StringPart>& parts) {
    for (const StringPart& part : parts) {
      if (!part.interpolated) continue;
      for (const InterpolatedElement& element : part.elements) self().visit_fstring_element(element);
    }
  }
};

}  // namespace velin::syntax
