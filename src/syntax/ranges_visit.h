// Mutable visit of every byte range a statement holds, for moving a kept subtree to new offsets
// (the incremental reparse slides the statements it does not re-parse).
//
// A derived class supplies `visit_range(TextRange&)`, called once for each range: node ranges,
// present identifiers, parameters, keywords, aliases, clauses, handlers, cases, patterns,
// comprehension clauses, decorators, type parameters, string parts, and f-string elements and
// format specifications to any depth. It may also replace `enter_stmt(Stmt*& slot)`, asked
// before each statement of a suite is walked: it may swap the statement in place and return false
// to leave it alone, and `visit_string_part(StringPart&)`, asked of each string part after its
// range. Absent identifiers (range {0, 0}) are not visited.
#pragma once

#include "syntax/ast.h"

namespace velin::syntax {

template <class Derived>
class MutableRangeWalker {
 public:
  /// Whether to walk the statement in `slot`; a replacement may be stored into `slot`.
  bool enter_stmt(Stmt*& /*slot*/) { return true; }
  /// Asked of each part of a string, f-string or t-string once its range is visited.
  void visit_string_part(StringPart& /*part*/) {}

  void visit_suite(List<Stmt*>& body) {
    for (Stmt*& slot : body) {
      if (self().enter_stmt(slot)) walk_stmt(*slot);
    }
  }

  void walk_stmt(Stmt& stmt) {
    range(stmt.range);
    switch (stmt.kind) {
      case StmtKind::kFunctionDef: {
        auto& s = stmt.as<StmtFunctionDef>();
        for (Decorator& decorator : s.decorators) walk_decorator(decorator);
        ident(s.name);
        if (s.type_params != nullptr) walk_type_params(*s.type_params);
        if (s.parameters != nullptr) walk_parameters(*s.parameters);
        opt(s.returns);
        self().visit_suite(s.body);
        break;
      }
      case StmtKind::kClassDef: {
        auto& s = stmt.as<StmtClassDef>();
        for (Decorator& decorator : s.decorators) walk_decorator(decorator);
        ident(s.name);
        if (s.type_params != nullptr) walk_type_params(*s.type_params);
        if (s.arguments != nullptr) walk_arguments(*s.arguments);
        self().visit_suite(s.body);
        break;
      }
      case StmtKind::kReturn: opt(stmt.as<StmtReturn>().value); break;
      case StmtKind::kDelete: exprs(stmt.as<StmtDelete>().targets); break;
      case StmtKind::kTypeAlias: {
        auto& s = stmt.as<StmtTypeAlias>();
        walk_expr(*s.name);
        if (s.type_params != nullptr) walk_type_params(*s.type_params);
        walk_expr(*s.value);
        break;
      }
      case StmtKind::kAssign:
        exprs(stmt.as<StmtAssign>().targets);
        walk_expr(*stmt.as<StmtAssign>().value);
        break;
      case StmtKind::kAugAssign:
        walk_expr(*stmt.as<StmtAugAssign>().target);
        walk_expr(*stmt.as<StmtAugAssign>().value);
        break;
      case StmtKind::kAnnAssign: {
        auto& s = stmt.as<StmtAnnAssign>();
        walk_expr(*s.target);
        walk_expr(*s.annotation);
        opt(s.value);
        break;
      }
      case StmtKind::kFor: {
        auto& s = stmt.as<StmtFor>();
        walk_expr(*s.target);
        walk_expr(*s.iter);
        self().visit_suite(s.body);
        self().visit_suite(s.orelse);
        break;
      }
      case StmtKind::kWhile: {
        auto& s = stmt.as<StmtWhile>();
        walk_expr(*s.test);
        self().visit_suite(s.body);
        self().visit_suite(s.orelse);
        break;
      }
      case StmtKind::kIf: {
        auto& s = stmt.as<StmtIf>();
        walk_expr(*s.test);
        self().visit_suite(s.body);
        for (ElifElseClause& clause : s.elif_else_clauses) {
          range(clause.range);
          opt(clause.test);
          self().visit_suite(clause.body);
        }
        break;
      }
      case StmtKind::kWith: {
        auto& s = stmt.as<StmtWith>();
        for (WithItem& item : s.items) {
          range(item.range);
          walk_expr(*item.context_expr);
          opt(item.optional_vars);
        }
        self().visit_suite(s.body);
        break;
      }
      case StmtKind::kMatch: {
        auto& s = stmt.as<StmtMatch>();
        walk_expr(*s.subject);
        for (MatchCase& match_case : s.cases) {
          range(match_case.range);
          walk_pattern(*match_case.pattern);
          opt(match_case.guard);
          self().visit_suite(match_case.body);
        }
        break;
      }
      case StmtKind::kRaise:
        opt(stmt.as<StmtRaise>().exc);
        opt(stmt.as<StmtRaise>().cause);
        break;
      case StmtKind::kTry: {
        auto& s = stmt.as<StmtTry>();
        self().visit_suite(s.body);
        for (ExceptHandler& handler : s.handlers) {
          range(handler.range);
          opt(handler.type);
          ident(handler.name);
          self().visit_suite(handler.body);
        }
        self().visit_suite(s.orelse);
        self().visit_suite(s.finalbody);
        break;
      }
      case StmtKind::kAssert:
        walk_expr(*stmt.as<StmtAssert>().test);
        opt(stmt.as<StmtAssert>().msg);
        break;
      case StmtKind::kImport:
        for (Alias& alias : stmt.as<StmtImport>().names) walk_alias(alias);
        break;
      case StmtKind::kImportFrom: {
        auto& s = stmt.as<StmtImportFrom>();
        ident(s.module);
        for (Alias& alias : s.names) walk_alias(alias);
        break;
      }
      case StmtKind::kGlobal:
        for (Identifier& name : stmt.as<StmtGlobal>().names) ident(name);
        break;
      case StmtKind::kNonlocal:
        for (Identifier& name : stmt.as<StmtNonlocal>().names) ident(name);
        break;
      case StmtKind::kExpr: walk_expr(*stmt.as<StmtExpr>().value); break;
      case StmtKind::kPass: case StmtKind::kBreak: case StmtKind::kContinue:
      case StmtKind::kIpyEscapeCommand:
        break;
    }
  }

  void walk_expr(Expr& expr) {
    range(expr.range);
    // A leaf (a name, a number, a constant) holds no range but its own: visited without the
    // call that walks a node's children.
    constexpr uint64_t kLeaves = (uint64_t{1} << static_cast<unsigned>(ExprKind::kNumberLiteral)) |
                                 (uint64_t{1} << static_cast<unsigned>(ExprKind::kBooleanLiteral)) |
                                 (uint64_t{1} << static_cast<unsigned>(ExprKind::kNoneLiteral)) |
                                 (uint64_t{1} << static_cast<unsigned>(ExprKind::kEllipsisLiteral)) |
                                 (uint64_t{1} << static_cast<unsigned>(ExprKind::kName)) |
                                 (uint64_t{1} << static_cast<unsigned>(ExprKind::kIpyEscapeCommand));
    if (((uint64_t{1} << static_cast<unsigned>(expr.kind)) & kLeaves) == 0) walk_expr_children(expr);
  }

  void walk_pattern(Pattern& pattern) {
    range(pattern.range);
    switch (pattern.kind) {
      case PatternKind::kMatchValue: walk_expr(*pattern.as<PatternMatchValue>().value); break;
      case PatternKind::kMatchSingleton: break;
      case PatternKind::kMatchSequence: patterns(pattern.as<PatternMatchSequence>().patterns); break;
      case PatternKind::kMatchMapping: {
        auto& p = pattern.as<PatternMatchMapping>();
        exprs(p.keys);
        patterns(p.patterns);
        ident(p.rest);
        break;
      }
      case PatternKind::kMatchClass: {
        auto& p = pattern.as<PatternMatchClass>();
        walk_expr(*p.cls);
        range(p.arguments.range);
        patterns(p.arguments.patterns);
        for (PatternKeyword& keyword : p.arguments.keywords) {
          range(keyword.range);
          ident(keyword.attr);
          walk_pattern(*keyword.pattern);
        }
        break;
      }
      case PatternKind::kMatchStar: ident(pattern.as<PatternMatchStar>().name); break;
      case PatternKind::kMatchAs:
        if (Pattern* sub = pattern.as<PatternMatchAs>().pattern) walk_pattern(*sub);
        ident(pattern.as<PatternMatchAs>().name);
        break;
      case PatternKind::kMatchOr: patterns(pattern.as<PatternMatchOr>().patterns); break;
    }
  }

  void walk_parameters(Parameters& params) {
    range(params.range);
    for (ParameterWithDefault& p : params.posonlyargs) walk_parameter_with_default(p);
    for (ParameterWithDefault& p : params.args) walk_parameter_with_default(p);
    if (params.vararg != nullptr) walk_parameter(*params.vararg);
    for (ParameterWithDefault& p : params.kwonlyargs) walk_parameter_with_default(p);
    if (params.kwarg != nullptr) walk_parameter(*params.kwarg);
  }

  void walk_arguments(Arguments& args) {
    range(args.range);
    exprs(args.args);
    for (Keyword& keyword : args.keywords) {
      range(keyword.range);
      ident(keyword.arg);
      walk_expr(*keyword.value);
    }
  }

  void walk_type_params(TypeParams& params) {
    range(params.range);
    for (TypeParam& param : params.params) {
      range(param.range);
      ident(param.name);
      opt(param.bound);
      opt(param.default_value);
    }
  }

  void walk_elements(List<InterpolatedElement>& elements) {
    for (InterpolatedElement& element : elements) {
      range(element.range);
      if (element.kind != ElementKind::kInterpolation) continue;
      walk_expr(*element.expression);
      if (element.format_spec != nullptr) {
        range(element.format_spec->range);
        walk_elements(element.format_spec->elements);
      }
    }
  }

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }

 private:
  void range(TextRange& r) { self().visit_range(r); }
  // The children of an expression that is not a leaf, each walked in turn.
  [[gnu::noinline]] void walk_expr_children(Expr& expr) {
    switch (expr.kind) {
      case ExprKind::kBoolOp: exprs(expr.as<ExprBoolOp>().values); break;
      case ExprKind::kNamed:
        walk_expr(*expr.as<ExprNamed>().target);
        walk_expr(*expr.as<ExprNamed>().value);
        break;
      case ExprKind::kBinOp:
        walk_expr(*expr.as<ExprBinOp>().left);
        walk_expr(*expr.as<ExprBinOp>().right);
        break;
      case ExprKind::kUnaryOp: walk_expr(*expr.as<ExprUnaryOp>().operand); break;
      case ExprKind::kLambda:
        if (Parameters* params = expr.as<ExprLambda>().parameters) walk_parameters(*params);
        walk_expr(*expr.as<ExprLambda>().body);
        break;
      case ExprKind::kIf:
        walk_expr(*expr.as<ExprIf>().body);
        walk_expr(*expr.as<ExprIf>().test);
        walk_expr(*expr.as<ExprIf>().orelse);
        break;
      case ExprKind::kDict:
        for (DictItem& item : expr.as<ExprDict>().items) {
          opt(item.key);
          walk_expr(*item.value);
        }
        break;
      case ExprKind::kSet: exprs(expr.as<ExprSet>().elts); break;
      case ExprKind::kListComp:
        walk_expr(*expr.as<ExprListComp>().elt);
        comprehensions(expr.as<ExprListComp>().generators);
        break;
      case ExprKind::kSetComp:
        walk_expr(*expr.as<ExprSetComp>().elt);
        comprehensions(expr.as<ExprSetComp>().generators);
        break;
      case ExprKind::kGenerator:
        walk_expr(*expr.as<ExprGenerator>().elt);
        comprehensions(expr.as<ExprGenerator>().generators);
        break;
      case ExprKind::kDictComp:
        walk_expr(*expr.as<ExprDictComp>().key);
        walk_expr(*expr.as<ExprDictComp>().value);
        comprehensions(expr.as<ExprDictComp>().generators);
        break;
      case ExprKind::kAwait: walk_expr(*expr.as<ExprAwait>().value); break;
      case ExprKind::kYield: opt(expr.as<ExprYield>().value); break;
      case ExprKind::kYieldFrom: walk_expr(*expr.as<ExprYieldFrom>().value); break;
      case ExprKind::kCompare:
        walk_expr(*expr.as<ExprCompare>().left);
        exprs(expr.as<ExprCompare>().comparators);
        break;
      case ExprKind::kCall:
        walk_expr(*expr.as<ExprCall>().func);
        walk_arguments(expr.as<ExprCall>().arguments);
        break;
      case ExprKind::kFString: string_parts(expr.as<ExprFString>().parts); break;
      case ExprKind::kTString: string_parts(expr.as<ExprTString>().parts); break;
      case ExprKind::kStringLiteral: string_parts(expr.as<ExprStringLiteral>().parts); break;
      case ExprKind::kBytesLiteral: string_parts(expr.as<ExprBytesLiteral>().parts); break;
      case ExprKind::kAttribute:
        walk_expr(*expr.as<ExprAttribute>().value);
        ident(expr.as<ExprAttribute>().attr);
        break;
      case ExprKind::kSubscript:
        walk_expr(*expr.as<ExprSubscript>().value);
        walk_expr(*expr.as<ExprSubscript>().slice);
        break;
      case ExprKind::kStarred: walk_expr(*expr.as<ExprStarred>().value); break;
      case ExprKind::kList: exprs(expr.as<ExprList>().elts); break;
      case ExprKind::kTuple: exprs(expr.as<ExprTuple>().elts); break;
      case ExprKind::kSlice:
        opt(expr.as<ExprSlice>().lower);
        opt(expr.as<ExprSlice>().upper);
        opt(expr.as<ExprSlice>().step);
        break;
      case ExprKind::kNumberLiteral:
      case ExprKind::kBooleanLiteral:
      case ExprKind::kNoneLiteral:
      case ExprKind::kEllipsisLiteral:
      case ExprKind::kName:
      case ExprKind::kIpyEscapeCommand: break;
    }
  }

  void ident(Identifier& name) {
    if (name.present()) range(name.range);
  }
  void opt(Expr* expr) {
    if (expr != nullptr) walk_expr(*expr);
  }
  void exprs(List<Expr*>& list) {
    for (Expr* expr : list) walk_expr(*expr);
  }
  void patterns(List<Pattern*>& list) {
    for (Pattern* pattern : list) walk_pattern(*pattern);
  }
  void comprehensions(List<Comprehension>& clauses) {
    for (Comprehension& clause : clauses) {
      range(clause.range);
      walk_expr(*clause.target);
      walk_expr(*clause.iter);
      exprs(clause.ifs);
    }
  }
  // Inlined into the expression walk: a string literal is among the most common expressions,
  // and its own walk is short, most often one range.
  [[gnu::always_inline]] void string_parts(List<StringPart>& parts) {
    for (StringPart& part : parts) {
      range(part.range);
      self().visit_string_part(part);
      if (part.interpolated) walk_elements(part.elements);
    }
  }
  void walk_decorator(Decorator& decorator) {
    range(decorator.range);
    walk_expr(*decorator.expression);
  }
  void walk_parameter(Parameter& parameter) {
    range(parameter.range);
    ident(parameter.name);
    opt(parameter.annotation);
  }
  void walk_parameter_with_default(ParameterWithDefault& p) {
    range(p.range);
    walk_parameter(p.parameter);
    opt(p.default_value);
  }
  void walk_alias(Alias& alias) {
    range(alias.range);
    ident(alias.name);
    ident(alias.asname);
  }
};

}  // namespace velin::syntax
