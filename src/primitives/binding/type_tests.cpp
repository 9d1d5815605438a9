/*
 * Walks the syntax of an assigned expression and answers whether it reads as a type.
 * `is_type_alias_binding` empties the visited set and hands the value to `looks_like_type_expr`,
 * which sends subscripts to `subscript_is_type` and asks `is_plain_value` about the root of a
 * dotted name. That in turn looks up the name's assigned expression and calls
 * `looks_like_type_expr` on it, so an alias chain is followed by recursion. The context shared by
 * these calls must be built on a map filled by `collect_module_values`.
 */
#include "primitives/binding/type_tests.h"

#include <optional>

namespace velin::primitives::binding {
namespace {

using namespace syntax;

bool is_dunder(std::string_view segment) {
  return segment.size() >= 2 && segment.starts_with("__") && segment.ends_with("__");
}

/// The root and last segment of a name or an attribute chain ending in a name, and whether any
/// segment is a dunder.
struct DottedName {
  std::string_view root;
  std::string_view last;
  bool has_dunder = false;
};

// Walks the chain from the outside in, so the first attribute met is the last segment: `a.b.C`
// gives root `a` and last `C`, while a bare `C` gives `C` for both.
std::optional<DottedName> dotted_name(const Expr& expr) {
  DottedName out;
  const Expr* at = &expr;
  bool first = true;
  while (at->is<ExprAttribute>()) {
    std::string_view attr = at->as<ExprAttribute>().attr.view();
    if (first) out.last = attr;
    first = false;
    out.has_dunder = out.has_dunder || is_dunder(attr);
    at = at->as<ExprAttribute>().value;
  }
  // A chain that rests on a call, a subscript or a literal, such as `f().x`, has no root name to
  // look up.
  if (!at->is<ExprName>()) return std::nullopt;
  out.root = at->as<ExprName>().id.view();
  if (first) out.last = out.root;
  out.has_dunder = out.has_dunder || is_dunder(out.root);
  return out;
}

bool is_int_literal(const Expr& e) {
  return e.is<ExprNumberLiteral>() && e.as<ExprNumberLiteral>().number_kind == NumberKind::kInt;
}

// Declared ahead because it and `index_is_type` call each other for nested subscripts such as
// `dict[str, list[int]]`.
bool subscript_is_type(TypeTestContext& context, const ExprSubscript& subscript);

// `literal` is true inside `Literal[...]`, where integers, signed integers, bytes and booleans are
// arguments too. So `Literal[1, -1]` passes while `Dict[str, 1]` fails on its `1`.
bool index_is_type(TypeTestContext& context, const Expr& e, bool literal) {
  switch (e.kind) {
    case ExprKind::kBinOp: {
      const auto& b = e.as<ExprBinOp>();
      return b.op == Operator::kBitOr && index_is_type(context, *b.left, literal) &&
             index_is_type(context, *b.right, literal);
    }
    case ExprKind::kUnaryOp: {
      const auto& u = e.as<ExprUnaryOp>();
      return literal && (u.op == UnaryOperator::kUAdd || u.op == UnaryOperator::kUSub) &&
             is_int_literal(*u.operand);
    }
    case ExprKind::kStringLiteral: case ExprKind::kNoneLiteral: case ExprKind::kEllipsisLiteral: return true;
    case ExprKind::kBytesLiteral: case ExprKind::kBooleanLiteral: return literal;
    case ExprKind::kNumberLiteral: return literal && is_int_literal(e);
    case ExprKind::kAttribute:
      return !is_dunder(e.as<ExprAttribute>().attr.view()) &&
             index_is_type(context, *e.as<ExprAttribute>().value, literal);
    // The flag is not passed on: an inner subscript sets its own from the name it subscripts.
    case ExprKind::kSubscript: return subscript_is_type(context, e.as<ExprSubscript>());
    case ExprKind::kStarred: return index_is_type(context, *e.as<ExprStarred>().value, literal);
    case ExprKind::kName: {
      std::string_view name = e.as<ExprName>().id.view();
      return !is_dunder(name) && !is_plain_value(context, name);
    }
    // `all_of` accepts an empty list, so the `[]` in `Callable[[], None]` passes.
    case ExprKind::kList:
      return std::ranges::all_of(e.as<ExprList>().elts,
                                 [&](const Expr* x) { return index_is_type(context, *x, literal); });
    case ExprKind::kTuple:
      return std::ranges::all_of(e.as<ExprTuple>().elts,
                                 [&](const Expr* x) { return index_is_type(context, *x, literal); });
    default: return false;
  }
}

bool subscript_is_type(TypeTestContext& context, const ExprSubscript& subscript) {
  std::optional<DottedName> name = dotted_name(*subscript.value);
  if (!name || name->has_dunder || is_plain_value(context, name->root)) return false;
  const Expr& index = *subscript.slice;
  if (name->last == "Literal") return index_is_type(context, index, true);
  // Just the first element has to be a type; the metadata after it is not looked at, so
  // `Annotated[int, some_call()]` passes.
  if (name->last == "Annotated" && index.is<ExprTuple>() && !index.as<ExprTuple>().elts.empty()) {
    return index_is_type(context, *index.as<ExprTuple>().elts[0], false);
  }
  return index_is_type(context, index, false);
}

}  // namespace

ModuleValues collect_module_values(const syntax::Module& module) {
  ModuleValues values;
  for (const Stmt* stmt : module.body) {
    if (stmt->is<StmtAssign>()) {
      const auto& s = stmt->as<StmtAssign>();
      for (const Expr* target : s.targets) {
        if (target->is<ExprName>()) values.insert_or_assign(target->as<ExprName>().id.view(), s.value);
      }
    } else if (stmt->is<StmtAnnAssign>()) {
      const auto& s = stmt->as<StmtAnnAssign>();
      // An annotation without a value, `x: int`, is skipped because `is_plain_value` dereferences
      // the stored pointer.
      if (s.value != nullptr && s.target->is<ExprName>())
        values.insert_or_assign(s.target->as<ExprName>().id.view(), s.value);
    }
  }
  return values;
}

bool is_plain_value(TypeTestContext& context, std::string_view name) {
  const Binding* binding = context.table.module_binding(name);
  if (binding == nullptr) return false;
  if (binding->has_kind(BindingKind::kClassDef) || binding->has_kind(BindingKind::kImport)) return false;
  // The map keeps one expression per name, which cannot stand for a name that is rebound or
  // augmented. After `N = 1` and `N = 2`, `Alias = N` therefore still reads as a type.
  if (binding->definitions.size() != 1 || binding->has_kind(BindingKind::kAugmentedAssignment)) return false;
  auto value = context.module_values.find(name);
  if (value == context.module_values.end()) return false;
  // A name met again while following aliases ends the cycle as "not a plain value".
  if (!context.visited.insert(name).second) return false;
  const Expr& expr = *value->second;
  // Either may produce a type, as `T = TypeVar('T')` does, so neither proves a plain value.
  if (expr.is<ExprCall>() || expr.is<ExprAttribute>()) return false;
  return !looks_like_type_expr(context, expr);
}

bool looks_like_type_expr(TypeTestContext& context, const syntax::Expr& expr) {
  const Expr* at = &expr;
  while (true) {
    if (at->is<ExprBinOp>()) {
      const auto& b = at->as<ExprBinOp>();
      if (b.op != Operator::kBitOr) return false;
      // `None` is accepted here as a union member; alone it reaches `dotted_name` below and is
      // refused.
      if (!b.left->is<ExprNoneLiteral>() && !looks_like_type_expr(context, *b.left)) return false;
      if (b.right->is<ExprNoneLiteral>()) return true;
      at = b.right;
      continue;
    }
    if (at->is<ExprSubscript>()) return subscript_is_type(context, at->as<ExprSubscript>());
    std::optional<DottedName> name = dotted_name(*at);
    if (!name || name->has_dunder) return false;
    return !is_plain_value(context, name->root);
  }
}

bool is_type_alias_binding(std::string_view name, const syntax::Expr* value, TypeTestContext& context) {
  if (value == nullptr) return false;
  // Names left from an earlier test would end the walk too soon: with `Size` still in the set,
  // `Alias = Size` would pass even after `Size = 10`.
  context.visited.clear();
  if (!looks_like_type_expr(context, *value)) return false;
  const Binding* binding = context.table.module_binding(name);
  if (binding == nullptr) return true;
  return binding->as_operand ? binding->in_annotation : true;
}

}  // namespace velin::primitives::binding
