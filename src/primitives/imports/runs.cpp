#include "primitives/imports/runs.h"

#include <algorithm>

namespace velin::primitives::imports {

bool is_import(const syntax::Stmt& statement) {
  return statement.kind == syntax::StmtKind::kImport || statement.kind == syntax::StmtKind::kImportFrom;
}

std::vector<std::vector<size_t>> import_runs(source::Statements statements) {
  std::vector<std::vector<size_t>> runs;
  bool open = false;
  for (size_t i = 0; i < statements.size(); ++i) {
    if (!is_import(*statements[i])) {
      open = false;
      continue;
    }
    if (!open) runs.emplace_back();
    runs.back().push_back(i);
    open = true;
  }
  return runs;
}

std::optional<IndexRange> next_import_run(ImportRunCursor& cursor) {
  while (cursor.range < cursor.ranges.size()) {
    const auto [first, last] = cursor.ranges[cursor.range];
    size_t i = std::max(cursor.next, first);
    while (i < last) {
      if (!is_import(*cursor.statements[i])) {
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < last && is_import(*cursor.statements[j])) ++j;
      if (j - i >= 2) {
        cursor.next = j;
        return IndexRange{i, j};
      }
      i = j;
    }
    ++cursor.range;
    cursor.next = last;
  }
  return std::nullopt;
}

bool has_future_annotations(source::Statements statements) {
  for (const syntax::Stmt* s : statements) {
    if (s->kind != syntax::StmtKind::kImportFrom) continue;
    const auto& from = s->as<syntax::StmtImportFrom>();
    if (from.level != 0 || !from.module.present() || from.module.view() != "__future__") continue;
    for (const syntax::Alias& alias : from.names) {
      if (alias.name.view() == "annotations") return true;
    }
  }
  return false;
}

BoundNames import_bindings(const syntax::Stmt& statement) {
  BoundNames bound;
  if (statement.kind == syntax::StmtKind::kImport) {
    for (const syntax::Alias& a : statement.as<syntax::StmtImport>().names) {
      const std::string_view name = a.name.view();
      bound.names.push_back(a.asname.present() ? a.asname.view() : name.substr(0, name.find('.')));
    }
    return bound;
  }
  for (const syntax::Alias& a : statement.as<syntax::StmtImportFrom>().names) {
    if (a.name.view() == "*") bound.star = true;
    bound.names.push_back(a.asname.present() ? a.asname.view() : a.name.view());
  }
  return bound;
}

bool bind_a_common_name(const BoundNames& a, const BoundNames& b) {
  if (a.star || b.star) return true;
  return std::any_of(a.names.begin(), a.names.end(),
                     [&](std::string_view n) { return std::find(b.names.begin(), b.names.end(), n) != b.names.end(); });
}

}  // namespace velin::primitives::imports
