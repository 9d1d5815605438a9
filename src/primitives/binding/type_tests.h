// Whether a module-level assignment defines a type alias rather than a value, from the shape of
// the assigned expression and what the binding table knows of the names in it. Heuristics over
// names, not type checking: a name counts as a type unless the module shows it to be a plain
// value.
#pragma once

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "primitives/binding/binding_table.h"
#include "syntax/ast.h"

namespace velin::primitives::binding {

/// Module-level name → the value of the last plain-name assignment that binds it.
using ModuleValues = std::unordered_map<std::string_view, const syntax::Expr*>;

/// What one test reads: the file's table, the module's assigned values, and the names whose
/// values one test has followed (so every alias cycle ends).
struct TypeTestContext {
  const BindingTable& table;
  const ModuleValues& module_values;
  std::unordered_set<std::string_view> visited;
};

/// The values of the module's top-level plain-name assignments (`a = b = v` gives both), the
/// annotated ones with a value included; a later assignment replaces an earlier one.
ModuleValues collect_module_values(const syntax::Module& module);

/// True when `name` is bound once at module level by an assignment (never by a class, an import
/// or an augmented assignment) whose value, followed through aliases without cycles, is neither
/// a call, an attribute access nor a type.
bool is_plain_value(TypeTestContext& context, std::string_view name);

/// True when `expr` reads as a type: a `|` union of types or `None`, a subscript of a type whose
/// index reads as type arguments, or a dotted name without dunder segments whose root is not a
/// plain value.
bool looks_like_type_expr(TypeTestContext& context, const syntax::Expr& expr);

/// True when `name = value` at module level defines a type alias: the value looks like a type,
/// and a name read as an operand is an alias only when it is also read in some annotation.
bool is_type_alias_binding(std::string_view name, const syntax::Expr* value, TypeTestContext& context);

}  // namespace velin::primitives::binding
