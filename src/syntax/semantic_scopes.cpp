// The `global` and `nonlocal` rules of the interpreter's symbol table: a declaration after a use,
// an assignment or an annotation of the name in the same scope, a parameter declared global or
// nonlocal, a name both nonlocal and global, and a nonlocal name no enclosing function binds.
//
// Annotations, the headers of generic definitions and the values of `type` statements are
// evaluated in scopes of their own in some versions, so the names in them are not counted; a
// nonlocal name under a generic definition is not resolved. Both only ever drop an error.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "syntax/semantic_internal.h"
#include "syntax/visitor.h"

namespace velin::syntax::semantic_detail {
namespace {

namespace flag {
inline constexpr uint8_t kUse = 1;
inline constexpr uint8_t kLocal = 2;
inline constexpr uint8_t kParam = 4;
inline constexpr uint8_t kAnnot = 8;
inline constexpr uint8_t kGlobal = 16;
inline constexpr uint8_t kNonlocal = 32;
inline constexpr uint8_t kImport = 64;
}  // namespace flag

enum class Kind : uint8_t { kModule, kClass, kFunction, kComprehension };

struct ScopeRecord {
  Kind kind;
  int parent;
  bool generic;  // under a definition with type parameters
  std::unordered_map<std::string_view, uint8_t> flags;
  std::vector<std::pair<std::string_view, TextRange>> nonlocals;
};

class ScopeWalker : public SourceOrderVisitor<ScopeWalker> {
 public:
  ScopeWalker() { scopes_.push_back(ScopeRecord{Kind::kModule, -1, false, {}, {}}); }

  std::optional<SemanticError> run(const List<Stmt*>& body) {
    collect_declared(body);
    if (declared_.empty()) return std::nullopt;
    std::sort(declared_.begin(), declared_.end());
    std::sort(declaring_.begin(), declaring_.end(), std::less<const Stmt*>());
    declared_.erase(std::unique(declared_.begin(), declared_.end()), declared_.end());
    visit_body(body);
    if (error_) return error_;
    resolve_nonlocals();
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
  void visit_parameters(const Parameters& params) {
    // Defaults only: annotations are not counted.
    for (const auto* group : {&params.posonlyargs, &params.args, &params.kwonlyargs}) {
      for (const ParameterWithDefault& p : *group) {
        if (p.default_value != nullptr) visit_expr(*p.default_value);
      }
    }
  }
  void visit_type_params(const TypeParams&) {}
  void visit_except_handler(const ExceptHandler& handler) {
    if (handler.type != nullptr) visit_expr(*handler.type);
    if (handler.name.present()) add(handler.name.view(), flag::kLocal);
    visit_body(handler.body);
  }
  void visit_pattern(const Pattern& pattern) {
    if (pattern.is<PatternMatchAs>() && pattern.as<PatternMatchAs>().name.present()) {
      add(pattern.as<PatternMatchAs>().name.view(), flag::kLocal);
    } else if (pattern.is<PatternMatchStar>() && pattern.as<PatternMatchStar>().name.present()) {
      add(pattern.as<PatternMatchStar>().name.view(), flag::kLocal);
    } else if (pattern.is<PatternMatchMapping>() && pattern.as<PatternMatchMapping>().rest.present()) {
      add(pattern.as<PatternMatchMapping>().rest.view(), flag::kLocal);
    }
    walk_pattern(pattern);
  }

 private:
  ScopeRecord& current() { return scopes_[static_cast<size_t>(current_)]; }
  // Every rule reads the flags of a declared name only, so no other name is recorded.
  bool is_declared(std::string_view name) const {
    return std::binary_search(declared_.begin(), declared_.end(), name);
  }
  void add(std::string_view name, uint8_t bits) {
    if (is_declared(name)) current().flags[name] |= bits;
  }
  void add_to_owner(std::string_view name, uint8_t bits) {
    if (!is_declared(name)) return;
    int at = current_;
    while (scopes_[static_cast<size_t>(at)].kind == Kind::kComprehension)
      at = scopes_[static_cast<size_t>(at)].parent;
    scopes_[static_cast<size_t>(at)].flags[name] |= bits;
  }
  template <class F>
  void in_scope(Kind kind, bool generic, F&& body) {
    const bool inherited = current().generic;
    scopes_.push_back(ScopeRecord{kind, current_, generic || inherited, {}, {}});
    const int saved = current_;
    current_ = static_cast<int>(scopes_.size() - 1);
    body();
    current_ = saved;
  }
  void declare(const List<Identifier>& names, bool global, TextRange range);
  /// The names of every `global` and `nonlocal` statement in `suite`, at any depth, and the
  /// definitions whose bodies hold one; true when `suite` holds one.
  bool collect_declared(const List<Stmt*>& suite) {
    bool holds = false;
    for (const Stmt* s : suite) {
      const List<Identifier>* names = s->is<StmtGlobal>()     ? &s->as<StmtGlobal>().names
                                      : s->is<StmtNonlocal>() ? &s->as<StmtNonlocal>().names
                                                              : nullptr;
      if (names != nullptr) {
        holds = true;
        for (const Identifier& id : *names) declared_.push_back(id.view());
      }
      bool inner_holds = false;
      for_each_suite(*s,
                     [&](const List<Stmt*>& inner) { inner_holds = collect_declared(inner) || inner_holds; });
      if (inner_holds && (s->is<StmtFunctionDef>() || s->is<StmtClassDef>())) declaring_.push_back(s);
      holds = holds || inner_holds;
    }
    return holds;
  }
  /// Whether the body of the definition `s` holds a declaration. The scopes of a body without
  /// one are never read: the rules read the scope of a declaration and the functions around it,
  /// so such a body is not walked (only the names its definition binds in the scope around).
  bool body_declares(const Stmt& s) const {
    return std::binary_search(declaring_.begin(), declaring_.end(), &s, std::less<const Stmt*>());
  }
  void resolve_nonlocals();
  void fail(std::string message, TextRange range) {
    if (!error_) error_ = SemanticError{std::move(message), range};
  }

  std::vector<ScopeRecord> scopes_;
  std::vector<std::string_view> declared_;  // sorted, once the walk starts
  std::vector<const Stmt*> declaring_;      // definitions whose bodies hold a declaration, sorted
  int current_ = 0;
  std::optional<SemanticError> error_;
};

void ScopeWalker::declare(const List<Identifier>& names, bool global, TextRange range) {
  const std::string_view what = global ? "global" : "nonlocal";
  for (const Identifier& id : names) {
    const uint8_t cur = current().flags[id.view()];
    if ((cur & (flag::kParam | flag::kLocal | flag::kUse | flag::kAnnot)) != 0) {
      const std::string name(id.view());
      if ((cur & flag::kParam) != 0)
        return fail("name '" + name + "' is parameter and " + std::string(what), range);
      if ((cur & flag::kUse) != 0)
        return fail("name '" + name + "' is used prior to " + std::string(what) + " declaration", range);
      if ((cur & flag::kAnnot) != 0)
        return fail("annotated name '" + name + "' can't be " + std::string(what), range);
      return fail("name '" + name + "' is assigned to before " + std::string(what) + " declaration", range);
    }
    add(id.view(), global ? flag::kGlobal : flag::kNonlocal);
    if (!global) current().nonlocals.emplace_back(id.view(), range);
  }
}

void ScopeWalker::visit_stmt(const Stmt& stmt) {
  if (error_) return;
  switch (stmt.kind) {
    case StmtKind::kFunctionDef: {
      const auto& def = stmt.as<StmtFunctionDef>();
      const bool generic = def.type_params != nullptr;
      if (!generic) {
        for (const Decorator& decorator : def.decorators) visit_expr(*decorator.expression);
        if (def.parameters != nullptr) visit_parameters(*def.parameters);
      }
      add(def.name.view(), flag::kLocal);
      if (!body_declares(stmt)) return;
      in_scope(Kind::kFunction, generic, [&] {
        if (def.parameters != nullptr) {
          const Parameters& p = *def.parameters;
          for (const auto* group : {&p.posonlyargs, &p.args, &p.kwonlyargs}) {
            for (const ParameterWithDefault& param : *group) add(param.parameter.name.view(), flag::kParam);
          }
          if (p.vararg != nullptr) add(p.vararg->name.view(), flag::kParam);
          if (p.kwarg != nullptr) add(p.kwarg->name.view(), flag::kParam);
        }
        visit_body(def.body);
      });
      return;
    }
    case StmtKind::kClassDef: {
      const auto& def = stmt.as<StmtClassDef>();
      const bool generic = def.type_params != nullptr;
      if (!generic) {
        for (const Decorator& decorator : def.decorators) visit_expr(*decorator.expression);
        if (def.arguments != nullptr) visit_arguments(*def.arguments);
      }
      add(def.name.view(), flag::kLocal);
      if (!body_declares(stmt)) return;
      in_scope(Kind::kClass, generic, [&] { visit_body(def.body); });
      return;
    }
    case StmtKind::kTypeAlias:
      if (stmt.as<StmtTypeAlias>().name->is<ExprName>()) {
        add(stmt.as<StmtTypeAlias>().name->as<ExprName>().id.view(), flag::kLocal);
      }
      return;
    case StmtKind::kAnnAssign: {
      const auto& s = stmt.as<StmtAnnAssign>();
      if (s.value != nullptr) visit_expr(*s.value);
      if (s.simple && s.target->is<ExprName>()) {
        add(s.target->as<ExprName>().id.view(), flag::kAnnot | flag::kLocal);
      } else {
        visit_expr(*s.target);
      }
      return;
    }
    case StmtKind::kImport:
      for (const Alias& alias : stmt.as<StmtImport>().names) {
        const std::string_view name = alias.asname.present() ? alias.asname.view() : alias.name.view();
        add(name.substr(0, name.find('.')), flag::kImport);
      }
      return;
    case StmtKind::kImportFrom:
      for (const Alias& alias : stmt.as<StmtImportFrom>().names) {
        if (alias.name.view() == "*") continue;
        add(alias.asname.present() ? alias.asname.view() : alias.name.view(), flag::kImport);
      }
      return;
    case StmtKind::kGlobal: return declare(stmt.as<StmtGlobal>().names, true, stmt.range);
    case StmtKind::kNonlocal:
      if (current().kind == Kind::kModule) return;  // reported by the statement checks
      return declare(stmt.as<StmtNonlocal>().names, false, stmt.range);
    default:
      walk_stmt(stmt);
  }
}

void ScopeWalker::visit_expr(const Expr& expr) {
  if (error_) return;
  switch (expr.kind) {
    case ExprKind::kName:
      add(expr.as<ExprName>().id.view(), expr.ctx == ExprContext::kLoad ? flag::kUse : flag::kLocal);
      return;
    case ExprKind::kNamed:
      visit_expr(*expr.as<ExprNamed>().value);
      if (expr.as<ExprNamed>().target->is<ExprName>()) {
        add_to_owner(expr.as<ExprNamed>().target->as<ExprName>().id.view(), flag::kLocal);
      }
      return;
    case ExprKind::kLambda: {
      const auto& lambda = expr.as<ExprLambda>();
      if (lambda.parameters != nullptr) visit_parameters(*lambda.parameters);
      in_scope(Kind::kFunction, false, [&] {
        if (lambda.parameters != nullptr) {
          const Parameters& p = *lambda.parameters;
          for (const auto* group : {&p.posonlyargs, &p.args, &p.kwonlyargs}) {
            for (const ParameterWithDefault& param : *group) add(param.parameter.name.view(), flag::kParam);
          }
          if (p.vararg != nullptr) add(p.vararg->name.view(), flag::kParam);
          if (p.kwarg != nullptr) add(p.kwarg->name.view(), flag::kParam);
        }
        visit_expr(*lambda.body);
      });
      return;
    }
    case ExprKind::kListComp: case ExprKind::kSetComp: case ExprKind::kDictComp: case ExprKind::kGenerator: {
      const List<Comprehension>* generators = nullptr;
      if (expr.is<ExprListComp>()) generators = &expr.as<ExprListComp>().generators;
      if (expr.is<ExprSetComp>()) generators = &expr.as<ExprSetComp>().generators;
      if (expr.is<ExprDictComp>()) generators = &expr.as<ExprDictComp>().generators;
      if (expr.is<ExprGenerator>()) generators = &expr.as<ExprGenerator>().generators;
      visit_expr(*(*generators)[0].iter);
      in_scope(Kind::kComprehension, false, [&] {
        // Only assignment-expression targets leave the comprehension. The first iterable is
        // walked again here, which adds nothing to the enclosing scope that it does not hold.
        walk_expr(expr);
      });
      return;
    }
    default:
      walk_expr(expr);
  }
}

void ScopeWalker::resolve_nonlocals() {
  for (const ScopeRecord& scope : scopes_) {
    for (const auto& [name, range] : scope.nonlocals) {
      const auto found = scope.flags.find(name);
      if (found != scope.flags.end() && (found->second & flag::kGlobal) != 0) {
        return fail("name '" + std::string(name) + "' is nonlocal and global", range);
      }
      if (scope.generic) continue;
      bool bound = false;
      for (int at = scope.parent; at >= 0 && !bound;) {
        const ScopeRecord& outer = scopes_[static_cast<size_t>(at)];
        if (outer.kind == Kind::kModule) break;
        // A class body binds `__class__` (and `__classdict__`) for the functions inside it.
        if (outer.kind == Kind::kClass && (name == "__class__" || name == "__classdict__")) bound = true;
        if (outer.kind == Kind::kFunction) {
          const auto it = outer.flags.find(name);
          if (it != outer.flags.end()) {
            const uint8_t bits = it->second;
            if ((bits & flag::kGlobal) != 0) break;
            if ((bits & (flag::kLocal | flag::kParam | flag::kImport | flag::kAnnot)) != 0 &&
                (bits & flag::kNonlocal) == 0) {
              bound = true;
            }
          }
        }
        at = outer.parent;
      }
      if (!bound) return fail("no binding for nonlocal '" + std::string(name) + "' found", range);
    }
  }
}

}  // namespace

std::optional<SemanticError> check_scopes(const List<Stmt*>& body) { return ScopeWalker().run(body); }

bool holds_declaration(const List<Stmt*>& suite) {
  for (const Stmt* s : suite) {
    if (s->is<StmtGlobal>() || s->is<StmtNonlocal>()) return true;
    bool found = false;
    for_each_suite(*s, [&](const List<Stmt*>& inner) { found = found || holds_declaration(inner); });
    if (found) return true;
  }
  return false;
}

}  // namespace velin::syntax::semantic_detail
