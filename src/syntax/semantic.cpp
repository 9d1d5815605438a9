// Compile-time errors and version limits, checked in one source-order walk. The scope rules of
// `global` and `nonlocal` live in semantic_scopes.cpp.
#include "syntax/semantic.h"

#include <algorithm>
#include <string>
#include <vector>

#include "syntax/semantic_internal.h"
#include "syntax/visitor.h"

namespace velin::syntax {
namespace {

using semantic_detail::PatternChecker;
using semantic_detail::version_error_message;

enum class ScopeKind : uint8_t { kModule, kClass, kFunction, kLambda, kComprehension };

struct Scope {
  ScopeKind kind;
  bool is_async = false;      // an `async def`
  bool has_yield = false;     // a function holding `yield` of its own
  ExprKind comp_kind = ExprKind::kListComp;
  bool coroutine = false;     // a comprehension holding `await` or `async for` of its own
  std::vector<std::string_view> iteration_names;  // a comprehension's targets
};

/// Enclosing statements that decide where `break`, `continue` and `return` may stand.
enum class Block : uint8_t { kLoop, kFinally, kExceptStar };

/// Whether a function body holds a `yield` of its own (nested functions, classes and lambdas
/// excluded).
class YieldFinder : public SourceOrderVisitor<YieldFinder> {
 public:
  bool found = false;
  void visit_stmt(const Stmt& stmt) {
    if (found || stmt.is<StmtFunctionDef>() || stmt.is<StmtClassDef>()) return;
    walk_stmt(stmt);
  }
  void visit_expr(const Expr& expr) {
    if (found || expr.is<ExprLambda>()) return;
    if (expr.is<ExprYield>() || expr.is<ExprYieldFrom>()) {
      found = true;
      return;
    }
    walk_expr(expr);
  }
};

std::string_view comprehension_noun(ExprKind kind) {
  switch (kind) {
    case ExprKind::kListComp: return "list comprehension";
    case ExprKind::kSetComp: return "set comprehension";
    case ExprKind::kDictComp: return "dict comprehension";
    default: return "generator expression";
  }
}

class Checker : public SourceOrderVisitor<Checker> {
 public:
  Checker(const SemanticInput& input, const SemanticOptions& options) : input_(input), options_(options) {
    scopes_.push_back(Scope{.kind = ScopeKind::kModule});
  }

  std::optional<SemanticError> run() {
    check_future_imports(input_.body);
    if (!error_) visit_body(input_.body);
    return error_;
  }

  void visit_body(const List<Stmt*>& body) {
    for (const Stmt* stmt : body) {
      if (error_) return;
      visit_stmt(*stmt);
    }
  }

  void visit_stmt(const Stmt& stmt);
  void visit_expr(const Expr& expr);
  void visit_comprehension(const Comprehension&) {}  // walked by visit_comprehension_expr
  void visit_parameters(const Parameters& params) {
    check_parameters(params);
    if (!error_) walk_parameters(params);
  }
  void visit_arguments(const Arguments& args) {
    check_keywords(args);
    for (const Expr* arg : args.args) allow_star(arg);
    if (!error_) walk_arguments(args);
  }
  void visit_type_params(const TypeParams& params);
  void visit_pattern(const Pattern&) {}  // patterns are checked as a whole per case
  void visit_fstring_element(const InterpolatedElement& element) {
    if (!error_) walk_fstring_element(element);
  }

 private:
  void fail(std::string message, TextRange range) {
    if (!error_) error_ = SemanticError{std::move(message), range};
  }
  /// Reports a construct the target version does not know.
  bool gate(uint8_t added_minor, std::string_view construct, TextRange range) {
    if (options_.major > 3 || options_.minor >= added_minor) return false;
    fail(version_error_message(construct, options_, added_minor), range);
    return true;
  }

  Scope& scope() { return scopes_.back(); }
  /// The innermost scope that is not a comprehension.
  const Scope& owner_scope() const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      if (it->kind != ScopeKind::kComprehension) return *it;
    }
    return scopes_.front();
  }
  bool in_async_function() const {
    const Scope& owner = owner_scope();
    return owner.kind == ScopeKind::kFunction && owner.is_async;
  }
  bool top_level_await_allowed() const { return options_.ipython && scopes_.back().kind == ScopeKind::kModule; }

  void allow_star(const Expr* expr) {
    if (expr->is<ExprStarred>()) allowed_stars_.push_back(expr);
  }

  void check_store_name(std::string_view name, TextRange range) {
    if (name == "__debug__") fail("cannot assign to __debug__", range);
  }
  void check_identifier_store(const Identifier& name) {
    if (name.present()) check_store_name(name.view(), name.range);
  }
  void check_target(const Expr& target, bool top);
  void check_parameters(const Parameters& params);
  void check_keywords(const Arguments& args);
  void check_decorator(const Decorator& decorator);
  void check_with(const StmtWith& with);
  void check_future_imports(const List<Stmt*>& body);
  void check_import_from(const StmtImportFrom& import);
  void check_jump(const Stmt& stmt);
  void check_fstring(const List<StringPart>& parts);
  void check_fstring_elements(const List<InterpolatedElement>& elements, const StringPart& part);
  void check_named(const ExprNamed& named);
  void check_await(const Expr& expr);
  void check_yield(const Expr& expr);
  void visit_function(const StmtFunctionDef& def);
  void visit_class(const StmtClassDef& def);
  void visit_comprehension_expr(const Expr& expr, const Expr* elt, const Expr* key, const Expr* value,
                                const List<Comprehension>& generators);
  void visit_try(const StmtTry& stmt);
  void visit_match(const StmtMatch& stmt);
  void visit_suite_in(const List<Stmt*>& body, Block block) {
    blocks_.push_back(block);
    visit_body(body);
    blocks_.pop_back();
  }

  const SemanticInput& input_;
  const SemanticOptions& options_;
  std::optional<SemanticError> error_;
  std::vector<Scope> scopes_;
  std::vector<Block> blocks_;         // of the innermost function (or module), innermost last
  std::vector<size_t> block_bases_;   // where each function's blocks start
  std::vector<const Expr*> allowed_stars_;
  uint32_t comprehension_iterables_ = 0;  // depth of comprehension iterables being walked
};

void Checker::check_target(const Expr& target, bool top) {
  switch (target.kind) {
    case ExprKind::kStarred:
      if (top) return fail("starred assignment target must be in a list or tuple", target.range);
      check_target(*target.as<ExprStarred>().value, false);
      break;
    case ExprKind::kTuple:
    case ExprKind::kList: {
      const List<Expr*>& elts = target.is<ExprTuple>() ? target.as<ExprTuple>().elts : target.as<ExprList>().elts;
      uint32_t stars = 0;
      for (const Expr* elt : elts) stars += elt->is<ExprStarred>() ? 1 : 0;
      if (stars > 1) return fail("multiple starred expressions in assignment", target.range);
      for (const Expr* elt : elts) {
        check_target(*elt, false);
        if (error_) return;
      }
      break;
    }
    default:
      break;
  }
}

void Checker::check_parameters(const Parameters& params) {
  if (!params.posonlyargs.empty()) {
    if (gate(8, "positional-only parameter separator (`/`)", params.range)) return;
  }
  std::vector<const Parameter*> all;
  for (const ParameterWithDefault& p : params.posonlyargs) all.push_back(&p.parameter);
  for (const ParameterWithDefault& p : params.args) all.push_back(&p.parameter);
  if (params.vararg != nullptr) all.push_back(params.vararg);
  for (const ParameterWithDefault& p : params.kwonlyargs) all.push_back(&p.parameter);
  if (params.kwarg != nullptr) all.push_back(params.kwarg);
  for (size_t i = 0; i < all.size(); ++i) {
    check_identifier_store(all[i]->name);
    if (error_) return;
    for (size_t j = 0; j < i; ++j) {
      if (all[j]->name.view() == all[i]->name.view()) {
        return fail("duplicate argument '" + std::string(all[i]->name.view()) + "' in function definition",
                    all[i]->range);
      }
    }
  }
  if (params.vararg != nullptr && params.vararg->annotation != nullptr && params.vararg->annotation->is<ExprStarred>()) {
    if (gate(11, "star annotation", params.vararg->annotation->range)) return;
    allow_star(params.vararg->annotation);
  }
}

void Checker::check_keywords(const Arguments& args) {
  for (uint32_t i = 0; i < args.keywords.size(); ++i) {
    const Identifier& name = args.keywords[i].arg;
    if (!name.present()) continue;
    check_store_name(name.view(), args.keywords[i].range);
    if (error_) return;
    for (uint32_t j = i + 1; j < args.keywords.size(); ++j) {
      if (args.keywords[j].arg.present() && args.keywords[j].arg.view() == name.view()) {
        return fail("keyword argument repeated: " + std::string(name.view()), args.keywords[j].range);
      }
    }
  }
}

/// Before 3.9 a decorator is a dotted name, optionally called once.
void Checker::check_decorator(const Decorator& decorator) {
  const Expr* expr = decorator.expression;
  bool plain = !expr->wrapped();
  if (plain && expr->is<ExprCall>()) {
    expr = expr->as<ExprCall>().func;
    plain = !expr->wrapped();
  }
  while (plain && expr->is<ExprAttribute>()) {
    expr = expr->as<ExprAttribute>().value;
    plain = !expr->wrapped();
  }
  if (!plain || !expr->is<ExprName>()) gate(9, "arbitrary expression as decorator", decorator.expression->range);
}

void Checker::visit_type_params(const TypeParams& params) {
  if (gate(12, "type parameter list", params.range)) return;
  for (uint32_t i = 0; i < params.params.size(); ++i) {
    const TypeParam& param = params.params[i];
    if (param.default_value != nullptr && gate(13, "type parameter default", param.default_value->range)) return;
    check_identifier_store(param.name);
    if (error_) return;
    for (uint32_t j = 0; j < i; ++j) {
      if (params.params[j].name.view() == param.name.view()) {
        return fail("duplicate type parameter '" + std::string(param.name.view()) + "'", param.range);
      }
    }
  }
  walk_type_params(params);
}

void Checker::visit_function(const StmtFunctionDef& def) {
  for (const Decorator& decorator : def.decorators) {
    check_decorator(decorator);
    if (error_) return;
  }
  check_identifier_store(def.name);
  if (error_) return;
  for (const Decorator& decorator : def.decorators) visit_decorator(decorator);
  if (def.type_params != nullptr && !error_) visit_type_params(*def.type_params);
  if (def.parameters != nullptr && !error_) visit_parameters(*def.parameters);
  if (def.returns != nullptr && !error_) visit_expr(*def.returns);
  if (error_) return;
  YieldFinder yields;
  yields.visit_body(def.body);
  scopes_.push_back(Scope{.kind = ScopeKind::kFunction, .is_async = def.is_async, .has_yield = yields.found});
  block_bases_.push_back(blocks_.size());
  const uint32_t saved_iterables = comprehension_iterables_;
  comprehension_iterables_ = 0;
  visit_body(def.body);
  comprehension_iterables_ = saved_iterables;
  blocks_.resize(block_bases_.back());
  block_bases_.pop_back();
  scopes_.pop_back();
}

void Checker::visit_class(const StmtClassDef& def) {
  check_identifier_store(def.name);
  if (error_) return;
  for (const Decorator& decorator : def.decorators) {
    check_decorator(decorator);
    if (error_) return;
  }
  for (const Decorator& decorator : def.decorators) visit_decorator(decorator);
  if (def.type_params != nullptr && !error_) visit_type_params(*def.type_params);
  if (def.arguments != nullptr && !error_) visit_arguments(*def.arguments);
  if (error_) return;
  scopes_.push_back(Scope{.kind = ScopeKind::kClass});
  block_bases_.push_back(blocks_.size());
  visit_body(def.body);
  blocks_.resize(block_bases_.back());
  block_bases_.pop_back();
  scopes_.pop_back();
}

/// `break`, `continue` and `return` against the enclosing loops, `finally` and `except*` blocks.
void Checker::check_jump(const Stmt& stmt) {
  const size_t base = block_bases_.empty() ? 0 : block_bases_.back();
  if (stmt.is<StmtReturn>()) {
    for (size_t i = blocks_.size(); i-- > base;) {
      if (blocks_[i] == Block::kExceptStar) {
        return fail("'break', 'continue' and 'return' cannot appear in an except* block", stmt.range);
      }
    }
    return;
  }
  const bool is_break = stmt.is<StmtBreak>();
  bool in_finally = false;
  for (size_t i = blocks_.size(); i-- > base;) {
    switch (blocks_[i]) {
      case Block::kLoop:
        if (!is_break && in_finally && options_.major == 3 && options_.minor < 8) {
          return fail("'continue' not supported inside 'finally' clause", stmt.range);
        }
        return;
      case Block::kFinally: in_finally = true; break;
      case Block::kExceptStar:
        return fail("'break', 'continue' and 'return' cannot appear in an except* block", stmt.range);
    }
  }
  fail(is_break ? "'break' outside loop" : "'continue' not properly in loop", stmt.range);
}

