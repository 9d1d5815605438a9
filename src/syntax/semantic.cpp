// Compile-time errors and version limits, checked in one source-order walk. The scope rules of
// `global` and `nonlocal` live in semantic_scopes.cpp.
#include "syntax/semantic.h"

#include <algorithm>
#include <string>
#include <vector>

#include "syntax/semantic_internal.h"
#include "syntax/string_prefix.h"
#include "syntax/visitor.h"

namespace velin::syntax {
namespace {

using semantic_detail::PatternChecker;
using semantic_detail::version_error_message;

inline constexpr std::string_view kDebugName = "__debug__";

enum class ScopeKind : uint8_t { kModule, kClass, kFunction, kLambda, kComprehension };

struct Scope {
  ScopeKind kind;
  bool is_async = false;      // an `async def`
  bool has_yield = false;     // an async function holding `yield` of its own
  ExprKind comp_kind = ExprKind::kListComp;
  bool coroutine = false;     // a comprehension holding `await` or `async for` of its own
  // A comprehension's targets: [names_begin, names_end) of the checker's list of iteration names.
  uint32_t names_begin = 0;
  uint32_t names_end = 0;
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

/// The names a comprehension target binds.
void collect_target_names(const Expr& target, std::vector<std::string_view>& names) {
  switch (target.kind) {
    case ExprKind::kName: names.push_back(target.as<ExprName>().id.view()); break;
    case ExprKind::kStarred: collect_target_names(*target.as<ExprStarred>().value, names); break;
    case ExprKind::kTuple:
      for (const Expr* elt : target.as<ExprTuple>().elts) collect_target_names(*elt, names);
      break;
    case ExprKind::kList:
      for (const Expr* elt : target.as<ExprList>().elts) collect_target_names(*elt, names);
      break;
    default: break;
  }
}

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

  /// The module's `from __future__` placement, then each unit alone: a top-level statement at
  /// module level, or a definition's body in the scope the definition opens, exactly as the
  /// whole walk meets it (nothing the walk carries between statements reaches into a scope).
  std::optional<SemanticError> run_units(std::span<const semantic_detail::CheckUnit> units) {
    check_future_imports(input_.body);
    for (const semantic_detail::CheckUnit& unit : units) {
      if (error_) break;
      if (!unit.body_only) {
        visit_stmt(*unit.stmt);
      } else if (unit.stmt->is<StmtFunctionDef>()) {
        enter_function_body(unit.stmt->as<StmtFunctionDef>(), unit.first, unit.count);
      } else {
        enter_class_body(unit.stmt->as<StmtClassDef>(), unit.first, unit.count);
      }
    }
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
  /// Checks one expression node; false when it walked the node's children itself (or need not).
  [[gnu::noinline]] bool check_expr(const Expr& expr);
  void visit_comprehension(const Comprehension&) {}  // walked by visit_comprehension_expr
  void visit_parameters(const Parameters& params) {
    check_parameters(params);
    if (!error_) walk_parameters(params);
  }
  void visit_arguments(const Arguments& args) {
    for (const Expr* arg : args.args) allow_star(arg);
    check_keywords(args);
    if (!error_) walk_arguments(args);
  }
  void visit_type_params(const TypeParams& params);
  /// Patterns are checked as a whole per case (PatternChecker); here only their expressions.
  void visit_pattern(const Pattern& pattern) {
    if (!error_) walk_pattern(pattern);
  }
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
  bool top_level_await_allowed() const {
    return options_.ipython && scopes_.back().kind == ScopeKind::kModule;
  }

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
  /// The body's statements [first, first + count) (clipped to the body) in the scope `def`
  /// opens; the defaults take the whole body.
  void enter_function_body(const StmtFunctionDef& def, uint32_t first = 0, uint32_t count = UINT32_MAX);
  void enter_class_body(const StmtClassDef& def, uint32_t first = 0, uint32_t count = UINT32_MAX);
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
  std::vector<const Parameter*> parameters_;       // of the parameter list being checked
  std::vector<std::string_view> iteration_names_;  // of the comprehensions open, outermost first
};

void Checker::check_target(const Expr& target, bool top) {
  switch (target.kind) {
    case ExprKind::kStarred:
      if (top) return fail("starred assignment target must be in a list or tuple", target.range);
      check_target(*target.as<ExprStarred>().value, false);
      break;
    case ExprKind::kTuple:
    case ExprKind::kList: {
      const List<Expr*>& elts =
          target.is<ExprTuple>() ? target.as<ExprTuple>().elts : target.as<ExprList>().elts;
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
  // One list kept across definitions: it is filled afresh for each parameter list.
  std::vector<const Parameter*>& all = parameters_;
  all.clear();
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
  if (params.vararg != nullptr && params.vararg->annotation != nullptr &&
      params.vararg->annotation->is<ExprStarred>()) {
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
  if (!plain || !expr->is<ExprName>())
    gate(9, "arbitrary expression as decorator", decorator.expression->range);
}

void Checker::visit_type_params(const TypeParams& params) {
  if (gate(12, "type parameter list", params.range)) return;
  for (uint32_t i = 0; i < params.params.size(); ++i) {
    const TypeParam& param = params.params[i];
    if (param.default_value != nullptr && gate(13, "type parameter default", param.default_value->range))
      return;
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
  enter_function_body(def);
}

/// The body of `def` in the scope it opens; what the checks inside read of the walk's state is
/// that scope and the blocks opened inside it.
/// The statements [first, first + count) of `body`, clipped to it.
List<Stmt*> body_part(const List<Stmt*>& body, uint32_t first, uint32_t count) {
  first = std::min(first, body.count);
  return List<Stmt*>{body.items + first, std::min(count, body.count - first)};
}

void Checker::enter_function_body(const StmtFunctionDef& def, uint32_t first, uint32_t count) {
  // Only an async function's `yield` matters (a `return` with a value beside it): the body of
  // any other function is not walked twice.
  YieldFinder yields;
  if (def.is_async) yields.visit_body(def.body);
  scopes_.push_back(Scope{.kind = ScopeKind::kFunction, .is_async = def.is_async, .has_yield = yields.found});
  block_bases_.push_back(blocks_.size());
  const uint32_t saved_iterables = comprehension_iterables_;
  comprehension_iterables_ = 0;
  visit_body(body_part(def.body, first, count));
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
  enter_class_body(def);
}

void Checker::enter_class_body(const StmtClassDef& def, uint32_t first, uint32_t count) {
  scopes_.push_back(Scope{.kind = ScopeKind::kClass});
  block_bases_.push_back(blocks_.size());
  visit_body(body_part(def.body, first, count));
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

/// Before 3.9 the items of `with` cannot stand in parentheses of their own when one has a target:
/// `with (a as b, c):` (while `with (a, b):` was a tuple and `with (a) as b:` a wrapped expression).
void Checker::check_with(const StmtWith& with) {
  bool has_target = false;
  for (const WithItem& item : with.items) has_target = has_target || item.optional_vars != nullptr;
  if (!has_target || with.items.empty() || options_.minor >= 9) return;
  const std::string_view text = input_.source;
  if (with.range.end > text.size()) return;  // no source text: the form cannot be told
  uint32_t at = with.range.start;
  auto skip_blank = [&] {
    while (at < text.size()) {
      const char c = text[at];
      if (c == ' ' || c == '\t' || c == '\f') {
        ++at;
      } else if (c == '\\' && at + 1 < text.size() && (text[at + 1] == '\n' || text[at + 1] == '\r')) {
        at += (text[at + 1] == '\r' && at + 2 < text.size() && text[at + 2] == '\n') ? 3 : 2;
      } else {
        break;
      }
    }
  };
  if (with.is_async) {
    if (text.substr(at, 5) != "async") return;
    at += 5;
    skip_blank();
  }
  if (text.substr(at, 4) != "with") return;
  at += 4;
  skip_blank();
  if (at < text.size() && text[at] == '(' && at < with.items[0].range.start) {
    gate(9, "parenthesized context managers", with.range);
  }
}

void Checker::check_future_imports(const List<Stmt*>& body) {
  bool allowed = true;
  for (uint32_t i = 0; i < body.size(); ++i) {
    const Stmt& stmt = *body[i];
    if (i == 0 && stmt.is<StmtExpr>() && stmt.as<StmtExpr>().value->is<ExprStringLiteral>()) continue;
    if (stmt.is<StmtImportFrom>()) {
      const auto& import = stmt.as<StmtImportFrom>();
      if (import.level == 0 && import.module.present() && import.module.view() == "__future__") {
        if (!allowed)
          return fail("from __future__ imports must occur at the beginning of the file", stmt.range);
        static constexpr std::string_view kFeatures[] = {
            "nested_scopes", "generators", "division", "absolute_import", "with_statement",
            "print_function", "unicode_literals", "barry_as_FLUFL", "generator_stop", "annotations"};
        for (const Alias& alias : import.names) {
          const std::string_view name = alias.name.view();
          if (name == "braces") return fail("not a chance", alias.range);
          if (std::find(std::begin(kFeatures), std::end(kFeatures), name) == std::end(kFeatures)) {
            return fail("future feature " + std::string(name) + " is not defined", alias.range);
          }
        }
        continue;
      }
    }
    allowed = false;
  }
}

void Checker::check_import_from(const StmtImportFrom& import) {
  const bool future = import.level == 0 && import.module.present() && import.module.view() == "__future__";
  if (future && scopes_.size() > 1) {
    return fail("from __future__ imports must occur at the beginning of the file", import.range);
  }
  for (const Alias& alias : import.names) {
    if (alias.name.view() == "*") {
      if (scopes_.size() > 1) return fail("import * only allowed at module level", import.range);
      continue;
    }
    check_identifier_store(alias.asname.present() ? alias.asname : alias.name);
    if (error_) return;
  }
}

/// The forms of f-strings that 3.12 opened up: the enclosing quote inside a replacement field, a
/// backslash or a comment in an expression, a line break in the expression of a single-quoted
/// f-string.
void Checker::check_fstring_elements(const List<InterpolatedElement>& elements, const StringPart& part) {
  const std::string_view quote = string_quote_text(part.flags);
  const bool triple = (part.flags & token_flags::kTripleQuoted) != 0;
  for (const InterpolatedElement& element : elements) {
    if (element.kind != ElementKind::kInterpolation) continue;
    if (element.debug_text.present() && gate(8, "self-documenting f-string expression (`=`)", element.range))
      return;
    if (element.range.end > input_.source.size()) continue;  // no source text: the form cannot be told
    const uint32_t end =
        element.format_spec != nullptr ? element.format_spec->range.start - 1 : element.range.end - 1;
    const std::string_view field =
        input_.source.substr(element.range.start + 1, end - (element.range.start + 1));
    const bool reuses_quote = triple ? field.find(quote) != std::string_view::npos
                                     : field.find(quote[0]) != std::string_view::npos;
    const bool backslash = field.find('\\') != std::string_view::npos;
    const bool line_break = !triple && field.find_first_of("\r\n") != std::string_view::npos;
    bool comment = false;
    for (auto it = std::lower_bound(input_.tokens.begin(), input_.tokens.end(), element.range.start,
                                    [](const Token& t, uint32_t offset) { return t.range.start < offset; });
         it != input_.tokens.end() && it->range.start < end; ++it) {
      comment = comment || it->kind == TokenKind::kComment;
    }
    if ((reuses_quote || backslash || line_break || comment) &&
        gate(12, semantic_detail::kPep701Construct, element.range)) {
      return;
    }
    if (element.format_spec != nullptr) {
      check_fstring_elements(element.format_spec->elements, part);
      if (error_) return;
    }
  }
}

void Checker::check_fstring(const List<StringPart>& parts) {
  for (const StringPart& part : parts) {
    if (!part.interpolated) continue;
    check_fstring_elements(part.elements, part);
    if (error_) return;
  }
}

void Checker::check_named(const ExprNamed& named) {
  if (gate(8, "named assignment expression (`:=`)", named.range)) return;
  if (comprehension_iterables_ > 0) {
    return fail("assignment expression cannot be used in a comprehension iterable expression", named.range);
  }
  if (!named.target->is<ExprName>() || scope().kind != ScopeKind::kComprehension) return;
  const std::string_view name = named.target->as<ExprName>().id.view();
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
    if (it->kind != ScopeKind::kComprehension) {
      if (it->kind == ScopeKind::kClass) {
        fail("assignment expression within a comprehension cannot be used in a class body", named.range);
      }
      return;
    }
    const auto names = iteration_names_.begin();
    if (std::find(names + it->names_begin, names + it->names_end, name) != names + it->names_end) {
      return fail(
          "assignment expression cannot rebind comprehension iteration variable '" + std::string(name) + "'",
          named.range);
    }
  }
}

void Checker::check_await(const Expr& expr) {
  switch (scope().kind) {
    case ScopeKind::kModule:
      if (!options_.ipython) fail("'await' outside function", expr.range);
      break;
    case ScopeKind::kClass: fail("'await' outside function", expr.range); break;
    case ScopeKind::kFunction:
      if (!scope().is_async) fail("'await' outside async function", expr.range);
      break;
    case ScopeKind::kLambda: fail("'await' outside async function", expr.range); break;
    case ScopeKind::kComprehension: scope().coroutine = true; break;
  }
}

void Checker::check_yield(const Expr& expr) {
  const Expr* value = expr.is<ExprYield>() ? expr.as<ExprYield>().value : nullptr;
  if (value != nullptr && value->is<ExprTuple>() && !value->as<ExprTuple>().parenthesized) {
    for (const Expr* elt : value->as<ExprTuple>().elts) {
      if (elt->is<ExprStarred>() &&
          gate(8, "unparenthesized tuple with star expression in `yield`", value->range))
        return;
    }
  }
  switch (scope().kind) {
    case ScopeKind::kComprehension:
      // 3.7 only warned.
      if (options_.major == 3 && options_.minor < 8) break;
      return fail("'yield' inside " + std::string(comprehension_noun(scope().comp_kind)), expr.range);
    case ScopeKind::kModule:
    case ScopeKind::kClass: return fail("'yield' outside function", expr.range);
    case ScopeKind::kFunction:
      if (expr.is<ExprYieldFrom>() && scope().is_async)
        fail("'yield from' inside async function", expr.range);
      break;
    case ScopeKind::kLambda: break;
  }
}

void Checker::visit_comprehension_expr(const Expr& expr, const Expr* elt, const Expr* key, const Expr* value,
                                       const List<Comprehension>& generators) {
  // The first iterable is evaluated in the enclosing scope.
  ++comprehension_iterables_;
  visit_expr(*generators[0].iter);
  --comprehension_iterables_;
  if (error_) return;
  Scope comp{.kind = ScopeKind::kComprehension, .comp_kind = expr.kind};
  comp.names_begin = static_cast<uint32_t>(iteration_names_.size());
  for (const Comprehension& clause : generators) {
    comp.coroutine = comp.coroutine || clause.is_async;
    collect_target_names(*clause.target, iteration_names_);
  }
  comp.names_end = static_cast<uint32_t>(iteration_names_.size());
  scopes_.push_back(comp);
  if (elt != nullptr) visit_expr(*elt);
  if (key != nullptr && !error_) visit_expr(*key);
  if (value != nullptr && !error_) visit_expr(*value);
  for (uint32_t i = 0; i < generators.size() && !error_; ++i) {
    const Comprehension& clause = generators[i];
    check_target(*clause.target, true);
    if (!error_) visit_expr(*clause.target);
    if (i > 0 && !error_) {
      ++comprehension_iterables_;
      visit_expr(*clause.iter);
      --comprehension_iterables_;
    }
    for (const Expr* condition : clause.ifs) {
      if (!error_) visit_expr(*condition);
    }
  }
  const bool coroutine = scopes_.back().coroutine;
  iteration_names_.resize(scopes_.back().names_begin);
  scopes_.pop_back();
  if (error_ || !coroutine || expr.kind == ExprKind::kGenerator) return;
  const Scope& outer = scope();
  // Since 3.11 a comprehension nested in another one makes the outer one asynchronous instead.
  if (outer.kind == ScopeKind::kComprehension && (options_.major > 3 || options_.minor >= 11)) {
    scopes_.back().coroutine = true;
  } else if (!(outer.kind == ScopeKind::kFunction && outer.is_async) && !top_level_await_allowed()) {
    fail("asynchronous comprehension outside of an asynchronous function", expr.range);
  }
}

void Checker::visit_try(const StmtTry& stmt) {
  if (stmt.is_star && gate(11, "`except*`", stmt.range)) return;
  visit_body(stmt.body);
  for (const ExceptHandler& handler : stmt.handlers) {
    if (error_) return;
    if (handler.type != nullptr && handler.type->is<ExprTuple>() && !handler.type->wrapped() &&
        !handler.type->as<ExprTuple>().parenthesized) {
      if (gate(14, "multiple exception types without parentheses", handler.type->range)) return;
    }
    check_identifier_store(handler.name);
    if (error_) return;
    if (handler.type != nullptr) visit_expr(*handler.type);
    if (stmt.is_star) {
      visit_suite_in(handler.body, Block::kExceptStar);
    } else {
      visit_body(handler.body);
    }
  }
  if (!error_) visit_body(stmt.orelse);
  if (!error_) visit_suite_in(stmt.finalbody, Block::kFinally);
}

void Checker::visit_match(const StmtMatch& stmt) {
  if (gate(10, "`match` statement", stmt.range)) return;
  visit_expr(*stmt.subject);
  PatternChecker patterns;
  for (uint32_t i = 0; i < stmt.cases.size() && !error_; ++i) {
    const MatchCase& match_case = stmt.cases[i];
    const bool last = i + 1 == stmt.cases.size();
    if (auto problem = patterns.check_case(*match_case.pattern, match_case.guard != nullptr || last)) {
      return fail(std::move(problem->message), problem->range);
    }
    walk_pattern(*match_case.pattern);
    if (match_case.guard != nullptr && !error_) visit_expr(*match_case.guard);
    if (!error_) visit_body(match_case.body);
  }
}

void Checker::visit_stmt(const Stmt& stmt) {
  if (error_) return;
  switch (stmt.kind) {
    case StmtKind::kFunctionDef: return visit_function(stmt.as<StmtFunctionDef>());
    case StmtKind::kClassDef: return visit_class(stmt.as<StmtClassDef>());
    case StmtKind::kReturn: {
      const Expr* value = stmt.as<StmtReturn>().value;
      if (owner_scope().kind != ScopeKind::kFunction) return fail("'return' outside function", stmt.range);
      check_jump(stmt);
      if (error_) return;
      if (value != nullptr && owner_scope().is_async && owner_scope().has_yield) {
        return fail("'return' with value in async generator", stmt.range);
      }
      if (value != nullptr && value->is<ExprTuple>() && !value->as<ExprTuple>().parenthesized) {
        for (const Expr* elt : value->as<ExprTuple>().elts) {
          if (elt->is<ExprStarred>() &&
              gate(8, "unparenthesized tuple with star expression in `return`", value->range)) {
            return;
          }
        }
      }
      break;
    }
    case StmtKind::kBreak:
    case StmtKind::kContinue:
      return check_jump(stmt);
    case StmtKind::kTypeAlias:
      if (gate(12, "`type` statement", stmt.range)) return;
      break;
    case StmtKind::kAssign:
      for (const Expr* target : stmt.as<StmtAssign>().targets) {
        check_target(*target, true);
        if (error_) return;
      }
      break;
    case StmtKind::kFor: {
      const auto& s = stmt.as<StmtFor>();
      if (s.is_async && !in_async_function() && !top_level_await_allowed()) {
        return fail("'async for' outside async function", stmt.range);
      }
      if (s.iter->is<ExprTuple>() && !s.iter->as<ExprTuple>().parenthesized) {
        for (const Expr* elt : s.iter->as<ExprTuple>().elts) {
          if (elt->is<ExprStarred>() &&
              gate(9, "unparenthesized tuple with star expression in `for`", s.iter->range)) {
            return;
          }
        }
      }
      check_target(*s.target, true);
      if (error_) return;
      visit_expr(*s.target);
      if (!error_) visit_expr(*s.iter);
      if (!error_) visit_suite_in(s.body, Block::kLoop);
      if (!error_) visit_body(s.orelse);
      return;
    }
    case StmtKind::kWhile: {
      const auto& s = stmt.as<StmtWhile>();
      visit_expr(*s.test);
      if (!error_) visit_suite_in(s.body, Block::kLoop);
      if (!error_) visit_body(s.orelse);
      return;
    }
    case StmtKind::kWith: {
      const auto& s = stmt.as<StmtWith>();
      if (s.is_async && !in_async_function() && !top_level_await_allowed()) {
        return fail("'async with' outside async function", stmt.range);
      }
      check_with(s);
      for (const WithItem& item : s.items) {
        if (item.optional_vars != nullptr && !error_) check_target(*item.optional_vars, true);
      }
      if (error_) return;
      break;
    }
    case StmtKind::kMatch: return visit_match(stmt.as<StmtMatch>());
    case StmtKind::kTry: return visit_try(stmt.as<StmtTry>());
    case StmtKind::kImport:
      for (const Alias& alias : stmt.as<StmtImport>().names) {
        if (alias.asname.present()) {
          check_identifier_store(alias.asname);
        } else {
          const std::string_view name = alias.name.view();
          check_store_name(name.substr(0, name.find('.')), alias.range);
        }
        if (error_) return;
      }
      return;
    case StmtKind::kImportFrom: return check_import_from(stmt.as<StmtImportFrom>());
    case StmtKind::kNonlocal:
      if (scopes_.size() == 1) return fail("nonlocal declaration not allowed at module level", stmt.range);
      return;
    default:
      break;
  }
  walk_stmt(stmt);
}

// The descent stays apart from the checks of one node, whose locals would otherwise take room
// on the stack at every level of a long chain.
//
// Most nodes are of a kind that holds nothing the checks read (an operator, a call, a literal) or
// a name, whose only check is its spelling: those are settled here without the call.
void Checker::visit_expr(const Expr& expr) {
  if (error_) return;
  switch (expr.kind) {
    case ExprKind::kStringLiteral:
    case ExprKind::kBytesLiteral:
    case ExprKind::kNumberLiteral:
    case ExprKind::kBooleanLiteral:
    case ExprKind::kNoneLiteral:
    case ExprKind::kEllipsisLiteral:
    case ExprKind::kIpyEscapeCommand: return;
    case ExprKind::kName:
      if (expr.as<ExprName>().id.size() == kDebugName.size()) check_expr(expr);
      return;
    case ExprKind::kBoolOp:
    case ExprKind::kBinOp:
    case ExprKind::kUnaryOp:
    case ExprKind::kIf:
    case ExprKind::kDict:
    case ExprKind::kCompare:
    case ExprKind::kCall:
    case ExprKind::kSlice: return walk_expr(expr);
    case ExprKind::kAttribute:
      if (expr.ctx == ExprContext::kLoad) return walk_expr(expr);
      break;
    default: break;
  }
  if (check_expr(expr) && !error_) walk_expr(expr);
}

bool Checker::check_expr(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::kNamed: check_named(expr.as<ExprNamed>()); break;
    case ExprKind::kLambda: {
      const auto& lambda = expr.as<ExprLambda>();
      if (lambda.parameters != nullptr) visit_parameters(*lambda.parameters);
      if (error_) return false;
      scopes_.push_back(Scope{.kind = ScopeKind::kLambda});
      const uint32_t saved_iterables = comprehension_iterables_;
      comprehension_iterables_ = 0;
      visit_expr(*lambda.body);
      comprehension_iterables_ = saved_iterables;
      scopes_.pop_back();
      return false;
    }
    case ExprKind::kListComp: {
      const auto& e = expr.as<ExprListComp>();
      visit_comprehension_expr(expr, e.elt, nullptr, nullptr, e.generators);
      return false;
    }
    case ExprKind::kSetComp: {
      const auto& e = expr.as<ExprSetComp>();
      visit_comprehension_expr(expr, e.elt, nullptr, nullptr, e.generators);
      return false;
    }
    case ExprKind::kGenerator: {
      const auto& e = expr.as<ExprGenerator>();
      visit_comprehension_expr(expr, e.elt, nullptr, nullptr, e.generators);
      return false;
    }
    case ExprKind::kDictComp: {
      const auto& e = expr.as<ExprDictComp>();
      visit_comprehension_expr(expr, nullptr, e.key, e.value, e.generators);
      return false;
    }
    case ExprKind::kAwait: check_await(expr); break;
    case ExprKind::kYield:
    case ExprKind::kYieldFrom: check_yield(expr); break;
    case ExprKind::kFString: check_fstring(expr.as<ExprFString>().parts); break;
    case ExprKind::kTString: gate(14, "t-string", expr.range); break;
    case ExprKind::kName:
      if (expr.as<ExprName>().id.view() == kDebugName) {
        if (expr.ctx == ExprContext::kStore) fail("cannot assign to __debug__", expr.range);
        if (expr.ctx == ExprContext::kDel && (options_.major > 3 || options_.minor >= 10)) {
          fail("cannot delete __debug__", expr.range);
        }
      }
      break;
    case ExprKind::kAttribute:
      if (expr.ctx == ExprContext::kStore) check_identifier_store(expr.as<ExprAttribute>().attr);
      break;
    case ExprKind::kStarred:
      // The list holds every star allowed so far in the module; the one a parent allowed for
      // this node was added last or nearly so, and is looked for from the end.
      if (expr.ctx == ExprContext::kLoad &&
          std::find(allowed_stars_.rbegin(), allowed_stars_.rend(), &expr) == allowed_stars_.rend()) {
        fail("can't use starred expression here", expr.range);
      }
      break;
    case ExprKind::kTuple:
      for (const Expr* elt : expr.as<ExprTuple>().elts) allow_star(elt);
      break;
    case ExprKind::kList:
      for (const Expr* elt : expr.as<ExprList>().elts) allow_star(elt);
      break;
    case ExprKind::kSet:
      for (const Expr* elt : expr.as<ExprSet>().elts) {
        allow_star(elt);
        if (elt->is<ExprNamed>() && !elt->wrapped() &&
            gate(9, "unparenthesized assignment expression in a set", elt->range)) {
          return false;
        }
      }
      break;
    case ExprKind::kSubscript: {
      const Expr* slice = expr.as<ExprSubscript>().slice;
      const bool bare_tuple =
          slice->is<ExprTuple>() && !slice->as<ExprTuple>().parenthesized && !slice->wrapped();
      auto check_index_element = [&](const Expr* elt) {
        if (elt->is<ExprStarred>() && !elt->wrapped()) {
          if (gate(11, "star expression in index", elt->range)) return;
          allow_star(elt);
        }
        if (elt->is<ExprNamed>() && !elt->wrapped())
          gate(10, "unparenthesized assignment expression in an index", elt->range);
      };
      if (bare_tuple) {
        for (const Expr* elt : slice->as<ExprTuple>().elts) {
          check_index_element(elt);
          if (error_) return false;
        }
      } else {
        check_index_element(slice);
      }
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace

namespace semantic_detail {

std::optional<SemanticError> check_statement_units(const SemanticInput& input, const SemanticOptions& options,
                                                   std::span<const CheckUnit> units) {
  return Checker(input, options).run_units(units);
}

}  // namespace semantic_detail

std::optional<SemanticError> check_semantic_syntax(const SemanticInput& input,
                                                   const SemanticOptions& options) {
  if (auto error = Checker(input, options).run()) return error;
  // The scope rules only ever fail a `global` or `nonlocal` declaration: a module without one
  // passes them (a look at its statements alone, far fewer than its nodes or bytes).
  if (!semantic_detail::holds_declaration(input.body)) return std::nullopt;
  return semantic_detail::check_scopes(input.body);
}

}  // namespace velin::syntax
