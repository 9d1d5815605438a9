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
#include <string_view>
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

}  // namespace velin::primitives::orderer
