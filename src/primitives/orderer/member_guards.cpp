#include "primitives/orderer/member_guards.h"

#include <algorithm>
#include <array>
#include <span>

#include "syntax/visitor_queries.h"

namespace velin::primitives::orderer {
namespace {

using namespace syntax;

/// A Name's identifier or an Attribute's last segment; empty for anything else.
std::string_view expr_name(const Expr& expr) {
  if (expr.is<ExprName>()) return expr.as<ExprName>().id.view();
  if (expr.is<ExprAttribute>()) return expr.as<ExprAttribute>().attr.view();
  return {};
}

const Expr& unwrap_subscript(const Expr& expr) {
  return expr.is<ExprSubscript>() ? *expr.as<ExprSubscript>().value : expr;
}

/// The first keyword named "kw_only" among `keywords`, or null.
const Keyword* kw_only_keyword(std::span<const Keyword> keywords) {
  for (const Keyword& keyword : keywords) {
    if (keyword.arg.present() && keyword.arg.view() == "kw_only") return &keyword;
  }
  return nullptr;
}

bool is_true_literal(const Expr& expr) { return expr.is<ExprBooleanLiteral>() && expr.as<ExprBooleanLiteral>().value; }

/// Without a "kw_only" keyword, or with one whose value is not the literal `True`.
bool not_kw_only(std::span<const Keyword> keywords) {
  const Keyword* keyword = kw_only_keyword(keywords);
  return keyword == nullptr || !is_true_literal(*keyword->value);
}

bool dataclass_like_by_base(const StmtClassDef& class_def) {
  if (class_def.arguments == nullptr) return false;
  for (const Expr* base : class_def.arguments->args) {
    std::string_view name = expr_name(unwrap_subscript(*base));
    if (name == "Struct" || name == "NamedTuple") return not_kw_only(class_def.arguments->keywords);
  }
  return false;
}

bool dataclass_like_by_decorator(const StmtClassDef& class_def) {
  static constexpr std::array<std::string_view, 7> kNames = {"s",       "attrs",     "define",    "frozen",
                                                             "mutable", "dataclass", "attributes"};
  for (const Decorator& decorator : class_def.decorators) {
    const Expr& expression = *decorator.expression;
    const bool is_call = expression.is<ExprCall>();
    std::string_view name = expr_name(is_call ? *expression.as<ExprCall>().func : expression);
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end() || name.empty()) continue;
    if (!is_call || not_kw_only(expression.as<ExprCall>().arguments.keywords)) return true;
  }
  return false;
}

}  // namespace

bool field_call_has_default(const Expr& expr) {
  if (!expr.is<ExprCall>()) return false;
  for (const Keyword& keyword : expr.as<ExprCall>().arguments.keywords) {
    if (!keyword.arg.present()) continue;
    std::string_view name = keyword.arg.view();
    if (name == "default" || name == "default_factory") return true;
  }
  return false;
}

std::optional<FieldKey> dataclass_field(const Stmt& statement) {
  if (!statement.is<StmtAnnAssign>()) return std::nullopt;
  const auto& field = statement.as<StmtAnnAssign>();
  if (!field.target->is<ExprName>()) return std::nullopt;
  if (expr_name(unwrap_subscript(*field.annotation)) == "ClassVar") return std::nullopt;
  if (expr_name(*field.annotation) == "KW_ONLY") return std::nullopt;
  const bool has_default = field.value != nullptr || any_over_expr(*field.annotation, field_call_has_default);
  return FieldKey(has_default, field.target->as<ExprName>().id.view());
}

uint32_t positional_field_limit(const StmtClassDef& class_def) {
  if (!dataclass_like_by_base(class_def) && !dataclass_like_by_decorator(class_def)) return class_def.range.start;
  for (const Stmt* statement : class_def.body) {
    if (statement->is<StmtAnnAssign>() && expr_name(*statement->as<StmtAnnAssign>().annotation) == "KW_ONLY") {
      return statement->range.end;
    }
  }
  return class_def.range.end;
}

}  // namespace velin::primitives::orderer
