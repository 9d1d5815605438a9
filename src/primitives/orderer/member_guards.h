// Guards for classes whose member order carries meaning: the positional fields of a
// dataclass-like class are the positional parameters of its generated constructor, so no sort
// may move them. Pure functions of the syntax tree; names compare as exact bytes.
//
//   @dataclass
//   class P:
//       b: int          <- positional field (b, no default)
//       _: KW_ONLY      <- the limit: fields below are keyword-only
//       a: int = 0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "syntax/ast.h"

namespace velin::primitives::orderer {

/// The key of a dataclass field: (has a default, name).
using FieldKey = std::pair<bool, std::string_view>;

/// True for a call passing a keyword named "default" or "default_factory" (`**` never counts).
bool field_call_has_default(const syntax::Expr& expr);

/// The key of an annotated field `name: T [= value]`; none for any other statement and for
/// `ClassVar` (also subscripted or dotted) and `KW_ONLY` annotations. Any value is a default, as
/// is a call passing a default anywhere inside the annotation (`Annotated[int, field(default=1)]`).
std::optional<FieldKey> dataclass_field(const syntax::Stmt& statement);

/// The offset before which the body statements of `class_def` may be positional fields: the
/// class's own start when it is not dataclass-like (by a `NamedTuple`/`Struct` base or a
/// dataclass-style decorator, unless `kw_only=True` turns it off), else the end of its first
/// `KW_ONLY` sentinel, else the class's end.
uint32_t positional_field_limit(const syntax::StmtClassDef& class_def);

/// The enumeration names of one module: the local names of the enum module's `auto`
/// (`from enum import auto as a` adds a) and the names of the enumeration classes, the standard
/// bases and every top-level class derived from one, at any depth of derivation.
struct EnumNames {
  std::unordered_set<std::string_view> auto_names;
  std::unordered_set<std::string_view> enum_classes;
};

/// The `EnumNames` of a module's top-level statements (nested classes and imports are not
/// looked at). Rescans the classes once per generation of newly found subclasses, so the order
/// in which a base and its subclass are written does not matter.
EnumNames is_enum_class(std::span<const syntax::Stmt* const> module_body);

/// True when `class_def` is not yet known and one of its bases or keyword values (a subscript
/// unwrapped, `metaclass=EnumMeta` included) names a known enumeration class.
bool is_new_enum_subclass(const std::unordered_set<std::string_view>& enum_classes,
                          const syntax::StmtClassDef& class_def);

/// True when `class_def` is an enumeration (a base or keyword value names a known enumeration
/// class, or ends in "Enum" or "Choices", or is such a metaclass), whose members keep the order
/// written: it is their iteration order. Always false for any other class.
bool keeps_member_order(const syntax::StmtClassDef& class_def, const EnumNames& names);

}  // namespace velin::primitives::orderer
