#include "syntax/tree_copy.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace velin::syntax {
namespace {

class TreeCopier {
 public:
  explicit TreeCopier(Arena& arena) : arena_(arena) {}

  Module* module(const Module& from) {
    Module* to = shallow(from);
    to->body = stmts(from.body);
    return to;
  }

 private:
  // A shallow copy of a node in the arena; its children are replaced by the caller.
  template <class T>
  T* shallow(const T& from) {
    T* to = static_cast<T*>(arena_.allocate(sizeof(T), alignof(T)));
    std::memcpy(static_cast<void*>(to), &from, sizeof(T));
    return to;
  }

  // A list whose items are each copied by `copy_item` (given the copied item, in place).
  template <class T, class F>
  List<T> list(const List<T>& from, F copy_item) {
    List<T> to{arena_.copy_array(from.items, from.count), from.count};
    for (T& item : to) copy_item(item);
    return to;
  }
  template <class T>
  List<T> plain(const List<T>& from) {
    return {arena_.copy_array(from.items, from.count), from.count};
  }

  // Short strings (names, mostly) are copied once per text, as the parser interns them: a copy
  // of a tree spliced from many parses would otherwise hold one copy per occurrence.
  ArenaString string(ArenaString from) {
    if (!from.present()) return ArenaString();
    const std::string_view text = from.view();
    if (text.size() > kInternedMax) return arena_.copy_string(text);
    auto [at, fresh] = interned_.try_emplace(text);
    if (fresh) at->second = arena_.copy_string(text);
    return at->second;
  }
  void ident(Identifier& id) { id.name = string(id.name); }

  List<Stmt*> stmts(const List<Stmt*>& from) {
    return list(from, [&](Stmt*& s) { s = stmt(*s); });
  }
  List<Expr*> exprs(const List<Expr*>& from) {
    return list(from, [&](Expr*& e) { e = expr(e); });
  }
  List<Pattern*> patterns(const List<Pattern*>& from) {
    return list(from, [&](Pattern*& p) { p = pattern(p); });
  }

  Expr* expr(const Expr* from) {
    if (from == nullptr) return nullptr;
    switch (from->kind) {
#define VELIN_COPY_EXPR(name) \
  case ExprKind::k##name:     \
    return copy_expr(static_cast<const Expr##name&>(*from));
      VELIN_EXPR_KINDS(VELIN_COPY_EXPR)
#undef VELIN_COPY_EXPR
    }
    fatal_invariant("invariant: expression kind in range");
  }

  Stmt* stmt(const Stmt& from) {
    switch (from.kind) {
#define VELIN_COPY_STMT(name) \
  case StmtKind::k##name:     \
    return copy_stmt(static_cast<const Stmt##name&>(from));
      VELIN_STMT_KINDS(VELIN_COPY_STMT)
#undef VELIN_COPY_STMT
    }
    fatal_invariant("invariant: statement kind in range");
  }

  Pattern* pattern(const Pattern* from) {
    if (from == nullptr) return nullptr;
    switch (from->kind) {
#define VELIN_COPY_PATTERN(name) \
  case PatternKind::k##name:     \
    return copy_pattern(static_cast<const Pattern##name&>(*from));
      VELIN_PATTERN_KINDS(VELIN_COPY_PATTERN)
#undef VELIN_COPY_PATTERN
    }
    fatal_invariant("invariant: pattern kind in range");
  }

  // Children of the shared pieces, copied in place.
  void children(Keyword& k) {
    ident(k.arg);
    k.value = expr(k.value);
  }
  void children(Arguments& a) {
    a.args = exprs(a.args);
    a.keywords = list(a.keywords, [&](Keyword& k) { children(k); });
  }
  void children(Comprehension& c) {
    c.target = expr(c.target);
    c.iter = expr(c.iter);
    c.ifs = exprs(c.ifs);
  }
  void children(InterpolatedElement& e) {
    e.value = string(e.value);
    e.expression = expr(e.expression);
    e.debug_text = string(e.debug_text);
    if (e.format_spec != nullptr) {
      FormatSpec* spec = shallow(*e.format_spec);
      spec->elements = list(spec->elements, [&](InterpolatedElement& inner) { children(inner); });
      e.format_spec = spec;
    }
  }
  void children(StringPart& part) {
    if (part.interpolated) {
      part.elements = list(part.elements, [&](InterpolatedElement& e) { children(e); });
    } else {
      part.value = string(part.value);
    }
  }
  List<StringPart> parts(const List<StringPart>& from) {
    return list(from, [&](StringPart& p) { children(p); });
  }
  void children(Parameter& p) {
    ident(p.name);
    p.annotation = expr(p.annotation);
  }
  void children(ParameterWithDefault& p) {
    children(p.parameter);
    p.default_value = expr(p.default_value);
  }
  Parameter* parameter(const Parameter* from) {
    if (from == nullptr) return nullptr;
    Parameter* to = shallow(*from);
    children(*to);
    return to;
  }
  Parameters* parameters(const Parameters* from) {
    if (from == nullptr) return nullptr;
    Parameters* to = shallow(*from);
    auto each = [&](ParameterWithDefault& p) { children(p); };
    to->posonlyargs = list(to->posonlyargs, each);
    to->args = list(to->args, each);
    to->vararg = parameter(to->vararg);
    to->kwonlyargs = list(to->kwonlyargs, each);
    to->kwarg = parameter(to->kwarg);
    return to;
  }
  TypeParams* type_params(const TypeParams* from) {
    if (from == nullptr) return nullptr;
    TypeParams* to = shallow(*from);
    to->params = list(to->params, [&](TypeParam& p) {
      ident(p.name);
      p.bound = expr(p.bound);
      p.default_value = expr(p.default_value);
    });
    return to;
  }
  List<Decorator> decorators(const List<Decorator>& from) {
    return list(from, [&](Decorator& d) { d.expression = expr(d.expression); });
  }
  List<Alias> aliases(const List<Alias>& from) {
    return list(from, [&](Alias& a) {
      ident(a.name);
      ident(a.asname);
    });
  }
  List<Identifier> identifiers(const List<Identifier>& from) {
    return list(from, [&](Identifier& id) { ident(id); });
  }

  Expr* copy_expr(const ExprBoolOp& from) {
    auto* to = shallow(from);
    to->values = exprs(to->values);
    return to;
  }
  Expr* copy_expr(const ExprNamed& from) {
    auto* to = shallow(from);
    to->target = expr(to->target);
    to->value = expr(to->value);
    return to;
  }
  Expr* copy_expr(const ExprBinOp& from) {
    auto* to = shallow(from);
    to->left = expr(to->left);
    to->right = expr(to->right);
    return to;
  }
  Expr* copy_expr(const ExprUnaryOp& from) {
    auto* to = shallow(from);
    to->operand = expr(to->operand);
    return to;
  }
  Expr* copy_expr(const ExprLambda& from) {
    auto* to = shallow(from);
    to->parameters = parameters(to->parameters);
    to->body = expr(to->body);
    return to;
  }
  Expr* copy_expr(const ExprIf& from) {
    auto* to = shallow(from);
    to->test = expr(to->test);
    to->body = expr(to->body);
    to->orelse = expr(to->orelse);
    return to;
  }
  Expr* copy_expr(const ExprDict& from) {
    auto* to = shallow(from);
    to->items = list(to->items, [&](DictItem& item) {
      item.key = expr(item.key);
      item.value = expr(item.value);
    });
    return to;
  }
  Expr* copy_expr(const ExprSet& from) { auto* to = shallow(from); to->elts = exprs(to->elts); return to; }
  List<Comprehension> generators(const List<Comprehension>& from) {
    return list(from, [&](Comprehension& c) { children(c); });
  }
  template <class T>
  Expr* element_and_generators(const T& from) {
    auto* to = shallow(from);
    to->elt = expr(to->elt);
    to->generators = generators(to->generators);
    return to;
  }
  Expr* copy_expr(const ExprListComp& from) { return element_and_generators(from); }
  Expr* copy_expr(const ExprSetComp& from) { return element_and_generators(from); }
  Expr* copy_expr(const ExprGenerator& from) { return element_and_generators(from); }
  Expr* copy_expr(const ExprDictComp& from) {
    auto* to = shallow(from);
    to->key = expr(to->key);
    to->value = expr(to->value);
    to->generators = generators(to->generators);
    return to;
  }
  template <class T>
  Expr* with_value(const T& from) {
    auto* to = shallow(from);
    to->value = expr(to->value);
    return to;
  }
  Expr* copy_expr(const ExprAwait& from) { return with_value(from); }
  Expr* copy_expr(const ExprYield& from) { return with_value(from); }
  Expr* copy_expr(const ExprYieldFrom& from) { return with_value(from); }
  Expr* copy_expr(const ExprStarred& from) { return with_value(from); }
  Expr* copy_expr(const ExprCompare& from) {
    auto* to = shallow(from);
    to->left = expr(to->left);
    to->ops = plain(to->ops);
    to->comparators = exprs(to->comparators);
    return to;
  }
  Expr* copy_expr(const ExprCall& from) {
    auto* to = shallow(from);
    to->func = expr(to->func);
    children(to->arguments);
    return to;
  }
  Expr* copy_expr(const ExprFString& from) {
    auto* to = shallow(from);
    to->parts = parts(to->parts);
    return to;
  }
  Expr* copy_expr(const ExprTString& from) {
    auto* to = shallow(from);
    to->parts = parts(to->parts);
    return to;
  }
  Expr* copy_expr(const ExprStringLiteral& from) {
    auto* to = shallow(from);
    to->parts = parts(to->parts);
    to->value = string(to->value);
    return to;
  }
  Expr* copy_expr(const ExprBytesLiteral& from) {
    auto* to = shallow(from);
    to->parts = parts(to->parts);
    to->value = string(to->value);
    return to;
  }
  Expr* copy_expr(const ExprNumberLiteral& from) {
    auto* to = shallow(from);
    if (to->number_kind == NumberKind::kInt && to->big) to->digits = string(to->digits);
    return to;
  }
  Expr* copy_expr(const ExprBooleanLiteral& from) { return shallow(from); }
  Expr* copy_expr(const ExprNoneLiteral& from) { return shallow(from); }
  Expr* copy_expr(const ExprEllipsisLiteral& from) { return shallow(from); }
  Expr* copy_expr(const ExprAttribute& from) {
    auto* to = shallow(from);
    to->value = expr(to->value);
    ident(to->attr);
    return to;
  }
  Expr* copy_expr(const ExprSubscript& from) {
    auto* to = shallow(from);
    to->value = expr(to->value);
    to->slice = expr(to->slice);
    return to;
  }
  Expr* copy_expr(const ExprName& from) { auto* to = shallow(from); to->id = string(to->id); return to; }
  Expr* copy_expr(const ExprList& from) { auto* to = shallow(from); to->elts = exprs(to->elts); return to; }
  Expr* copy_expr(const ExprTuple& from) { auto* to = shallow(from); to->elts = exprs(to->elts); return to; }
  Expr* copy_expr(const ExprSlice& from) {
    auto* to = shallow(from);
    to->lower = expr(to->lower);
    to->upper = expr(to->upper);
    to->step = expr(to->step);
    return to;
  }
  Expr* copy_expr(const ExprIpyEscapeCommand& from) {
    auto* to = shallow(from);
    to->value = string(to->value);
    return to;
  }

  Stmt* copy_stmt(const StmtFunctionDef& from) {
    auto* to = shallow(from);
    to->decorators = decorators(to->decorators);
    ident(to->name);
    to->type_params = type_params(to->type_params);
    to->parameters = parameters(to->parameters);
    to->returns = expr(to->returns);
    to->body = stmts(to->body);
    return to;
  }
  Stmt* copy_stmt(const StmtClassDef& from) {
    auto* to = shallow(from);
    to->decorators = decorators(to->decorators);
    ident(to->name);
    to->type_params = type_params(to->type_params);
    if (to->arguments != nullptr) {
      to->arguments = shallow(*to->arguments);
      children(*to->arguments);
    }
    to->body = stmts(to->body);
    return to;
  }
  Stmt* copy_stmt(const StmtReturn& from) {
    auto* to = shallow(from);
    to->value = expr(to->value);
    return to;
  }
  Stmt* copy_stmt(const StmtDelete& from) {
    auto* to = shallow(from);
    to->targets = exprs(to->targets);
    return to;
  }
  Stmt* copy_stmt(const StmtTypeAlias& from) {
    auto* to = shallow(from);
    to->name = expr(to->name);
    to->type_params = type_params(to->type_params);
    to->value = expr(to->value);
    return to;
  }
  Stmt* copy_stmt(const StmtAssign& from) {
    auto* to = shallow(from);
    to->targets = exprs(to->targets);
    to->value = expr(to->value);
    return to;
  }
  Stmt* copy_stmt(const StmtAugAssign& from) {
    auto* to = shallow(from);
    to->target = expr(to->target);
    to->value = expr(to->value);
    return to;
  }
  Stmt* copy_stmt(const StmtAnnAssign& from) {
    auto* to = shallow(from);
    to->target = expr(to->target);
    to->annotation = expr(to->annotation);
    to->value = expr(to->value);
    return to;
  }
  Stmt* copy_stmt(const StmtFor& from) {
    auto* to = shallow(from);
    to->target = expr(to->target);
    to->iter = expr(to->iter);
    to->body = stmts(to->body);
    to->orelse = stmts(to->orelse);
    return to;
  }
  Stmt* copy_stmt(const StmtWhile& from) {
    auto* to = shallow(from);
    to->test = expr(to->test);
    to->body = stmts(to->body);
    to->orelse = stmts(to->orelse);
    return to;
  }
  Stmt* copy_stmt(const StmtIf& from) {
    auto* to = shallow(from);
    to->test = expr(to->test);
    to->body = stmts(to->body);
    to->elif_else_clauses = list(to->elif_else_clauses, [&](ElifElseClause& c) {
      c.test = expr(c.test);
      c.body = stmts(c.body);
    });
    return to;
  }
  Stmt* copy_stmt(const StmtWith& from) {
    auto* to = shallow(from);
    to->items = list(to->items, [&](WithItem& item) {
      item.context_expr = expr(item.context_expr);
      item.optional_vars = expr(item.optional_vars);
    });
    to->body = stmts(to->body);
    return to;
  }
  Stmt* copy_stmt(const StmtMatch& from) {
    auto* to = shallow(from);
    to->subject = expr(to->subject);
    to->cases = list(to->cases, [&](MatchCase& c) {
      c.pattern = pattern(c.pattern);
      c.guard = expr(c.guard);
      c.body = stmts(c.body);
    });
    return to;
  }
  Stmt* copy_stmt(const StmtRaise& from) {
    auto* to = shallow(from);
    to->exc = expr(to->exc);
    to->cause = expr(to->cause);
    return to;
  }
  Stmt* copy_stmt(const StmtTry& from) {
    auto* to = shallow(from);
    to->body = stmts(to->body);
    to->handlers = list(to->handlers, [&](ExceptHandler& h) {
      h.type = expr(h.type);
      ident(h.name);
      h.body = stmts(h.body);
    });
    to->orelse = stmts(to->orelse);
    to->finalbody = stmts(to->finalbody);
    return to;
  }
  Stmt* copy_stmt(const StmtAssert& from) {
    auto* to = shallow(from);
    to->test = expr(to->test);
    to->msg = expr(to->msg);
    return to;
  }
  Stmt* copy_stmt(const StmtImport& from) {
    auto* to = shallow(from);
    to->names = aliases(to->names);
    return to;
  }
  Stmt* copy_stmt(const StmtImportFrom& from) {
    auto* to = shallow(from);
    ident(to->module);
    to->names = aliases(to->names);
    return to;
  }
  Stmt* copy_stmt(const StmtGlobal& from) {
    auto* to = shallow(from);
    to->names = identifiers(to->names);
    return to;
  }
  Stmt* copy_stmt(const StmtNonlocal& from) {
    auto* to = shallow(from);
    to->names = identifiers(to->names);
    return to;
  }
  Stmt* copy_stmt(const StmtExpr& from) { auto* to = shallow(from); to->value = expr(to->value); return to; }
  Stmt* copy_stmt(const StmtPass& from) { return shallow(from); }
  Stmt* copy_stmt(const StmtBreak& from) { return shallow(from); }
  Stmt* copy_stmt(const StmtContinue& from) { return shallow(from); }
  Stmt* copy_stmt(const StmtIpyEscapeCommand& from) {
    auto* to = shallow(from);
    to->value = string(to->value);
    return to;
  }

  Pattern* copy_pattern(const PatternMatchValue& from) {
    auto* to = shallow(from);
    to->value = expr(to->value);
    return to;
  }
  Pattern* copy_pattern(const PatternMatchSingleton& from) { return shallow(from); }
  Pattern* copy_pattern(const PatternMatchSequence& from) {
    auto* to = shallow(from);
    to->patterns = patterns(to->patterns);
    return to;
  }
  Pattern* copy_pattern(const PatternMatchMapping& from) {
    auto* to = shallow(from);
    to->keys = exprs(to->keys);
    to->patterns = patterns(to->patterns);
    ident(to->rest);
    return to;
  }
  Pattern* copy_pattern(const PatternMatchClass& from) {
    auto* to = shallow(from);
    to->cls = expr(to->cls);
    to->arguments.patterns = patterns(to->arguments.patterns);
    to->arguments.keywords = list(to->arguments.keywords, [&](PatternKeyword& k) {
      ident(k.attr);
      k.pattern = pattern(k.pattern);
    });
    return to;
  }
  Pattern* copy_pattern(const PatternMatchStar& from) {
    auto* to = shallow(from);
    ident(to->name);
    return to;
  }
  Pattern* copy_pattern(const PatternMatchAs& from) {
    auto* to = shallow(from);
    to->pattern = pattern(to->pattern);
    ident(to->name);
    return to;
  }
  Pattern* copy_pattern(const PatternMatchOr& from) {
    auto* to = shallow(from);
    to->patterns = patterns(to->patterns);
    return to;
  }

  static constexpr size_t kInternedMax = 64;

  Arena& arena_;
  std::unordered_map<std::string_view, ArenaString> interned_;
};

}  // namespace

Module* copy_tree(const Module& module, Arena& arena) { return TreeCopier(arena).module(module); }

}  // namespace velin::syntax
