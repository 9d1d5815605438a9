/*
 * Orders import statements by reducing each to a key and comparing keys. `import_group` assigns
 * the group, `import_sort_key` combines it with the form, level and module name, and
 * `key_precedes` ranks two keys. One sort works on keys, the other on statement indices; both are
 * stable, so equal keys stay in the order given.
 */
#include "primitives/imports/grouping.h"

#include <algorithm>

#include "support/check.h"

namespace velin::primitives::imports {

namespace {

constexpr std::string_view kFutureModule = "__future__";

}  // namespace

bool key_precedes(const ImportSortKey& a, const ImportSortKey& b) {
  if (a.group != b.group) return a.group < b.group;
  if (a.is_from != b.is_from) return !a.is_from;
  // Absolute imports come first. The next test puts higher levels first, `from ..` (2) before
  // `from .` (1), so without this line level 0 would land behind the relative imports.
  if (a.is_relative != b.is_relative) return !a.is_relative;
  if (a.level != b.level) return a.level > b.level;
  return a.name < b.name;  // char_traits<char> compares as unsigned bytes, a prefix first
}

bool is_first_party(std::string_view module, std::span<const std::string> first_party) {
  // `first.x` gives `first`; without a dot `find` returns npos and `substr` keeps the whole name.
  const std::string_view head = module.substr(0, module.find('.'));
  return std::any_of(first_party.begin(), first_party.end(), [&](const std::string& p) { return p == head; });
}

std::optional<ImportGroup> import_group(const syntax::Stmt& statement,
                                        std::span<const std::string> first_party) {
  switch (statement.kind) {
    case syntax::StmtKind::kImportFrom: {
      const auto& from = statement.as<syntax::StmtImportFrom>();
      if (from.level > 0) return ImportGroup::kLocal;
      if (!from.module.present()) return ImportGroup::kExternal;
      if (from.module.view() == kFutureModule) return ImportGroup::kFuture;
      return is_first_party(from.module.view(), first_party) ? ImportGroup::kLocal : ImportGroup::kExternal;
    }
    case syntax::StmtKind::kImport:
      // One first-party name makes the whole statement local, as in `import os, first.x`.
      for (const syntax::Alias& alias : statement.as<syntax::StmtImport>().names) {
        if (is_first_party(alias.name.view(), first_party)) return ImportGroup::kLocal;
      }
      return ImportGroup::kBare;
    default:
      return std::nullopt;
  }
}

std::optional<ImportSortKey> import_sort_key(const syntax::Stmt& statement,
                                             std::span<const std::string> first_party, bool grouping) {
  const std::optional<ImportGroup> group = import_group(statement, first_party);
  if (!group) return std::nullopt;
  ImportSortKey key;
  // Without grouping, `__future__` imports still get 0 and the rest 1, because Python requires
  // them ahead of other imports.
  key.group = grouping ? static_cast<uint8_t>(*group) : (*group == ImportGroup::kFuture ? 0 : 1);
  if (statement.kind == syntax::StmtKind::kImport) {
    const auto& names = statement.as<syntax::StmtImport>().names;
    VELIN_CHECK(!names.empty(), "import binds at least one name");
    key.name = names[0].name.view();
    // The smallest name is the key, so `import d, b` sorts as `b` whatever order its names are
    // written in.
    for (const syntax::Alias& alias : names) key.name = std::min(key.name, alias.name.view());
    return key;
  }
  const auto& from = statement.as<syntax::StmtImportFrom>();
  key.is_from = true;
  key.level = from.level;
  key.is_relative = from.level > 0;
  key.name = from.module.present() ? from.module.view() : std::string_view();
  return key;
}

bool import_precedes(source::Statements statements, size_t a, size_t b, const ImportOrdering& ordering) {
  const auto ka = import_sort_key(*statements[a], ordering.first_party, ordering.grouping);
  const auto kb = import_sort_key(*statements[b], ordering.first_party, ordering.grouping);
  // Statements that are not imports go last. Testing `kb` first makes two of them equal; testing
  // `ka` first would let each precede the other, which `std::stable_sort` does not allow.
  if (!kb) return false;
  if (!ka) return true;
  return key_precedes(*ka, *kb);
}

void sort_import_keys(std::vector<ImportSortKey>& keys) {
  std::stable_sort(keys.begin(), keys.end(), key_precedes);
}

void sort_import_statements(std::vector<size_t>& indices, source::Statements statements,
                            const ImportOrdering& ordering) {
  std::stable_sort(indices.begin(), indices.end(),
                   [&](size_t a, size_t b) { return import_precedes(statements, a, b, ordering); });
}

}  // namespace velin::primitives::imports
