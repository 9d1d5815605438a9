// Source-order visitor over the syntax tree: a compile-time (CRTP) walker whose per-node steps a
// derived class may replace. Children are met in the order their text appears:
//
//   f(k=1, *rest)          visits f, 1, *rest, rest     (arguments merged by start)
//   a if c else b          visits a, c, b
//   [x for x in y if x]    visits x (element), x (target), y, x (condition)
//
// A derived class defines any of the `visit_*` steps; its own step decides whether to descend by
// calling the matching `walk_*` of this base. Names that are not expressions (definition names,
// parameter names, keyword names, aliases, attribute names) are not visited as expressions.
#pragma once

#include "syntax/ast.h"

namespace velin::syntax {

template <class Derived>
class SourceOrderVisitor {
 public:
  // ---- steps a derived class may replace (each defaults to its walk) ----
  void visit_body(const List<Stmt*>& body) {
    for (const Stmt* stmt : body) self().visit_stmt(*stmt);
  }
  void visit_stmt(const Stmt& stmt) { walk_stmt(stmt); }
  void visit_expr(const Expr& expr) { walk_expr(expr); }
  void visit_pattern(const Pattern& pattern) { walk_pattern(pattern); }
  void visit_decorator(const Decorator& decorator) { self().visit_expr(*decorator.expression); }
  void visit_type_params(const TypeParams& params) { walk_type_params(params); }
  void visit_parameters(const Parameters& params) { walk_parameters(params); }
  void visit_arguments(const Arguments& args) { walk_arguments(args); }
  void visit_keyword(const Keyword& keyword) { self().visit_expr(*keyword.value); }
  void visit_comprehension(const Comprehension& clause) { walk_comprehension(clause); }
  void visit_fstring_element(const InterpolatedElement& element) { walk_fstring_element(element); }
  void visit_except_handler(const ExceptHandler& handler) {
    if (handler.type != nullptr) self().visit_expr(*handler.type);
    self().visit_body(handler.body);
  }
  void visit_match_case(const MatchCase& match_case) {
    self().visit_pattern(*match_case.pattern);
    if (match_case.guard != nullptr) self().visit_expr(*match_case.guard);
    self().visit_body(match_case.body);
  }

  // ---- default descents ----
  void walk_stmt(const Stmt& stmt) {
    Derived& d = self();
    switch (stmt.kind) {
      case StmtKind::kFunctionDef: {
        const auto& s = stmt.as<StmtFunctionDef>();
        for (const Decorator& decorator : s.decorators) d.visit_decorator(decorator);
        if (s.type_params != nullptr) d.visit_type_params(*s.type_params);
        if (s.parameters != nullptr) d.visit_parameters(*s.parameters);
        if (s.returns != nullptr) d.visit_expr(*s.returns);
        d.visit_body(s.body);
        break;
      }
      case StmtKind::kClassDef: {
        const auto& s = stmt.as<StmtClassDef>();
        for (const Decorator& decorator : s.decorators) d.visit_decorator(decorator);
        if (s.type_params != nullptr) d.visit_type_params(*s.type_params);
        if (s.arguments != nullptr) d.visit_arguments(*s.arguments);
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
        d.visit_expr(*s.name);
        if (s.type_params != nullptr) d.visit_type_params(*s.type_params);
        d.visit_expr(*s.value);
        break;
      }
      case StmtKind::kAssign: {
        const auto& s = stmt.as<StmtAssign>();
        for (const Expr* target : s.targets) d.visit_expr(*target);
        d.visit_expr(*s.value);
        break;
      }
      case StmtKind::kAugAssign: {
        const auto& s = stmt.as<StmtAugAssign>();
        d.visit_expr(*s.target);
        d.visit_expr(*s.value);
        break;
      }
      case StmtKind::kAnnAssign: {
        const auto& s = stmt.as<StmtAnnAssign>();
        d.visit_expr(*s.target);
        d.visit_expr(*s.annotation);
        if (s.value != nullptr) d.visit_expr(*s.value);
        break;
      }
      case StmtKind::kFor: {
        const auto& s = stmt.as<StmtFor>();
        d.visit_expr(*s.target);
        d.visit_expr(*s.iter);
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
        d.visit_expr(*expr.as<ExprNamed>().target);
        d.visit_expr(*expr.as<ExprNamed>().value);
        break;
      case ExprKind::kBinOp:
        d.visit_expr(*expr.as<ExprBinOp>().left);
        d.visit_expr(*expr.as<ExprBinOp>().right);
        break;
      case ExprKind::kUnaryOp:
        d.visit_expr(*expr.as<ExprUnaryOp>().operand);
        break;
      case ExprKind::kLambda: {
        const auto& e = expr.as<ExprLambda>();
        if (e.parameters != nullptr) d.visit_parameters(*e.parameters);
        d.visit_expr(*e.body);
        break;
      }
      case ExprKind::kIf: {
        const auto& e = expr.as<ExprIf>();
        d.visit_expr(*e.body);
        d.visit_expr(*e.test);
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
        d.visit_expr(*e.key);
        d.visit_expr(*e.value);
        for (const Comprehension& clause : e.generators) d.visit_comprehension(clause);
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
        d.visit_arguments(expr.as<ExprCall>().arguments);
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

  /// Bounds then defaults, one type parameter at a time.
  void walk_type_params(const TypeParams& params) {
    for (const TypeParam& param : params.params) {
      if (param.bound != nullptr) self().visit_expr(*param.bound);
      if (param.default_value != nullptr) self().visit_expr(*param.default_value);
    }
  }

  /// Parameters in source order, each its annotation then its default.
  void walk_parameters(const Parameters& params) {
    for (const ParameterWithDefault& p : params.posonlyargs) walk_parameter_with_default(p);
    for (const ParameterWithDefault& p : params.args) walk_parameter_with_default(p);
    if (params.vararg != nullptr && params.vararg->annotation != nullptr)
      self().visit_expr(*params.vararg->annotation);
    for (const ParameterWithDefault& p : params.kwonlyargs) walk_parameter_with_default(p);
    if (params.kwarg != nullptr && params.kwarg->annotation != nullptr)
      self().visit_expr(*params.kwarg->annotation);
  }

  /// Positional arguments and keywords merged by start; a positional goes first on equal starts.
  void walk_arguments(const Arguments& args) {
    uint32_t i = 0;
    uint32_t k = 0;
    while (i < args.args.size() || k < args.keywords.size()) {
      if (k == args.keywords.size() ||
          (i < args.args.size() && args.args[i]->range.start <= args.keywords[k].range.start)) {
        self().visit_expr(*args.args[i++]);
      } else {
        self().visit_keyword(args.keywords[k++]);
      }
    }
  }

  void walk_comprehension(const Comprehension& clause) {
    self().visit_expr(*clause.target);
    self().visit_expr(*clause.iter);
    for (const Expr* condition : clause.ifs) self().visit_expr(*condition);
  }

  /// An interpolation's expression, then the elements of its format specification.
  void walk_fstring_element(const InterpolatedElement& element) {
    if (element.kind != ElementKind::kInterpolation) return;
    self().visit_expr(*element.expression);
    if (element.format_spec != nullptr) {
      for (const InterpolatedElement& inner : element.format_spec->elements)
        self().visit_fstring_element(inner);
    }
  }

  /// Sub-patterns and the expressions inside patterns, in source order.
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
        for (uint32_t i = 0; i < p.keys.size(); ++i) {
          d.visit_expr(*p.keys[i]);
          if (i < p.patterns.size()) d.visit_pattern(*p.patterns[i]);
        }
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
  void walk_parameter_with_default(const ParameterWithDefault& p) {
    if (p.parameter.annotation != nullptr) self().visit_expr(*p.parameter.annotation);
    if (p.default_value != nullptr) self().visit_expr(*p.default_value);
  }
  template <class Comp>
  void walk_elt_comprehension(const Comp& e) {
    self().visit_expr(*e.elt);
    for (const Comprehension& clause : e.generators) self().visit_comprehension(clause);
  }
  void walk_string_parts(const List<StringPart>& parts) {
    for (const StringPart& part : parts) {
      if (!part.interpolated) continue;
      for (const InterpolatedElement& element : part.elements) self().visit_fstring_element(element);
    }
  }
};

}  // namespace velin::syntax
