// Import groups and sort keys: the one classification and order of import statements that every
// rule grouping, separating or sorting imports shares.
//
//   from __future__ import annotations    Future
//   import os                             Bare
//   from requests import get              External
//   from . import sibling                 Local (so is anything of a first-party package)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::primitives::imports {

/// The section of an import statement, in sort order.
enum class ImportGroup : uint8_t {
  kFuture = 0,
  kBare = 1,
  kExternal = 2,
  kLocal = 3,
};

/// The sort key of one import statement; compare field by field: `group`, `is_from` and
/// `is_relative` ascending, `level` descending, `name` by unsigned bytes. `name` borrows the
/// syntax tree's text.
struct ImportSortKey {
  uint8_t group = 0;
  bool is_from = false;
  bool is_relative = false;
  uint32_t level = 0;
  std::string_view name;

  bool operator==(const ImportSortKey&) const = default;
};

/// True when `a` sorts strictly before `b`.
bool key_precedes(const ImportSortKey& a, const ImportSortKey& b);

/// The first-party package names, and whether import groups are kept apart.
struct ImportOrdering {
  std::span<const std::string> first_party;
  bool grouping = true;
};

/// True when the first dotted segment of `module` equals an entry of `first_party` byte for byte.
bool is_first_party(std::string_view module, std::span<const std::string> first_party);

/// The group of `statement`; none for a statement that is not an import.
std::optional<ImportGroup> import_group(const syntax::Stmt& statement,
                                        std::span<const std::string> first_party);

/// The key of `statement`; none exactly when `import_group` gives none. Without grouping the
/// group collapses to 0 for `Future` and 1 for the rest.
std::optional<ImportSortKey> import_sort_key(const syntax::Stmt& statement,
                                             std::span<const std::string> first_party, bool grouping);

/// True when `statements[a]` sorts strictly before `statements[b]`; a statement that is not an
/// import precedes every import and ties with every other non-import.
bool import_precedes(source::Statements statements, size_t a, size_t b, const ImportOrdering& ordering);

/// Sorts `keys` stably by the key order.
void sort_import_keys(std::vector<ImportSortKey>& keys);

/// Sorts statement indices into `statements` stably with `import_precedes`.
void sort_import_statements(std::vector<size_t>& indices, source::Statements statements,
                            const ImportOrdering& ordering);

}  // namespace velin::primitives::imports
