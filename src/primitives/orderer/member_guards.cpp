#include "primitives/orderer/member_guards.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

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

bool is_true_literal(const Expr& expr) {
  return expr.is<ExprBooleanLiteral>() && expr.as<ExprBooleanLiteral>().value;
}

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

/// True for a name that reads as an enumeration base or metaclass whatever module defines it:
/// one ending in "Enum", "EnumMeta", "EnumType", "Choices", "ChoicesMeta" or "ChoicesType"
/// (`BaseEnum`, Django's `TextChoices`). Such a base is often imported, so the module cannot
/// see that it derives from `Enum`.
bool enumeration_by_name(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kSuffixes = {"Enum",    "EnumMeta",    "EnumType",
                                                                "Choices", "ChoicesMeta", "ChoicesType"};
  return std::any_of(kSuffixes.begin(), kSuffixes.end(),
                     [&](std::string_view suffix) { return name.ends_with(suffix); });
}

/// True when a base or keyword value of the class (a subscript unwrapped) names one of `names`
/// or reads as an enumeration by its name.
bool names_a_base(const StmtClassDef& class_def, const std::unordered_set<std::string_view>& names) {
  if (class_def.arguments == nullptr) return false;
  const auto named = [&](const Expr& expr) {
    std::string_view name = expr_name(unwrap_subscript(expr));
    return !name.empty() && (names.contains(name) || enumeration_by_name(name));
  };
  for (const Expr* base : class_def.arguments->args) {
    if (named(*base)) return true;
  }
  for (const Keyword& keyword : class_def.arguments->keywords) {
    if (named(*keyword.value)) return true;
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
  if (!dataclass_like_by_base(class_def) && !dataclass_like_by_decorator(class_def))
    return class_def.range.start;
  for (const Stmt* statement : class_def.body) {
    if (statement->is<StmtAnnAssign>() &&
        expr_name(*statement->as<StmtAnnAssign>().annotation) == "KW_ONLY") {
      return statement->range.end;
    }
  }
  return class_def.range.end;
}

EnumNames is_enum_class(std::span<const Stmt* const> module_body) {
  EnumNames names;
  names.auto_names.insert("auto");
  names.enum_classes = {"Enum", "EnumMeta", "EnumType", "Flag", "IntEnum", "IntFlag", "ReprEnum", "StrEnum"};
  for (const Stmt* statement : module_body) {
    if (!statement->is<StmtImportFrom>()) continue;
    const auto& import = statement->as<StmtImportFrom>();
    if (import.level != 0 || !import.module.present() || import.module.view() != "enum") continue;
    for (const Alias& alias : import.names) {
      if (alias.name.view() == "auto")
        names.auto_names.insert(alias.asname.present() ? alias.asname.view() : "auto");
    }
  }
  // Only a class with bases can name an enumeration among them, and one found (or named like
  // one already known) is never looked at again: each generation rescans the classes left.
  std::vector<const StmtClassDef*> left;
  for (const Stmt* statement : module_body) {
    if (statement->is<StmtClassDef>() && statement->as<StmtClassDef>().arguments != nullptr) {
      left.push_back(&statement->as<StmtClassDef>());
    }
  }
  std::vector<std::string_view> found;
  do {
    found.clear();
    std::erase_if(left, [&](const StmtClassDef* class_def) {
      if (names.enum_classes.contains(class_def->name.view())) return true;
      if (!names_a_base(*class_def, names.enum_classes)) return false;
      found.push_back(class_def->name.view());
      return true;
    });
    names.enum_classes.insert(found.begin(), found.end());
  } while (!found.empty());
  return names;
}

bool is_new_enum_subclass(const std::unordered_set<std::string_view>& enum_classes,
                          const StmtClassDef& class_def) {
  return !enum_classes.contains(class_def.name.view()) && names_a_base(class_def, enum_classes);
}

bool keeps_member_order(const StmtClassDef& class_def, const EnumNames& names) {
  // The members of an enumeration are its values in the order written: iteration, `list(E)`,
  // the choices built from it and the values `auto` hands out all follow that order, whatever
  // the values are.
  return names_a_base(class_def, names.enum_classes);
}

}  // namespace velin::primitives::orderer
