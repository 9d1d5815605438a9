// The names a module binds to `typing` and `typing_extensions` through its top-level imports, and
// the resolution of a dotted name to a member of those modules.
//
//   import typing as t             t       -> typing
//   from typing import List as L   L       -> typing.List
//   import typing.io               typing  -> typing.io
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::rules::modernize_annotations {

/// One local name a typing import binds.
struct TypingName {
  std::string_view local;
  std::vector<std::string_view> segments;  // the qualified name it stands for
  uint32_t site = 0;                       // where the import binds it (the imported name's start)
};

/// A top-level import statement that bound at least one typing name.
struct TypingStatement {
  size_t index = 0;  // in the module body
  const syntax::Stmt* statement = nullptr;
  bool from_import = false;
};

struct TypingImports {
  std::vector<TypingName> names;  // in source order; a later import of one local name comes later
  std::vector<TypingStatement> statements;
  std::vector<uint32_t> typing_star_sites;  // `from typing import *`: the star's start

  /// The last entry for `local`, or null.
  const TypingName* find(std::string_view local) const;
  bool empty() const { return names.empty(); }
};

/// The typing imports of the module body: `import typing`, `import typing_extensions` and imports
/// of their submodules, and absolute `from typing import N [as M]` (likewise `typing_extensions`).
/// Imports nested in any block are not looked at.
TypingImports collect_typing_imports(source::Statements body);

/// The local name and member a dotted name stands for: its first segment must be a typing name,
/// and the qualified name (that name's segments, then the rest of the expression's) exactly
/// two segments starting with `typing` or `typing_extensions`. `typing.List` gives (typing, List);
/// `typing.List.x` and `os.path` give none.
std::optional<std::pair<std::string_view, std::string_view>> typing_member(const TypingImports& imports,
                                                                           const syntax::Expr& expr);

}  // namespace velin::rules::modernize_annotations
