/*
 * Finds stretches of consecutive imports and detects when a new order swaps two that bind the same
 * name. `import_runs` lists the runs in one go, while `next_import_run` keeps its place in a
 * cursor held by the caller. `import_bindings` produces the bound names that
 * `swaps_a_common_binding` compares, after `members_of_swapped_pairs` has shown which statements
 * take part in a swap.
 */
#include "primitives/imports/runs.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace velin::primitives::imports {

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
      // A lone import is passed over. After a hit `range` stays put and `next` is `j`, so the
      // following call resumes in the same range.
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
      // `import a.b` binds `a`, `import a.b as c` binds `c`.
      bound.names.push_back(a.asname.present() ? a.asname.view() : name.substr(0, name.find('.')));
    }
    return bound;
  }
  // Whatever is not a plain `import` is read as a `from` import, so callers must pass one of the
  // two.
  for (const syntax::Alias& a : statement.as<syntax::StmtImportFrom>().names) {
    if (a.name.view() == "*") bound.star = true;
    bound.names.push_back(a.asname.present() ? a.asname.view() : a.name.view());
  }
  return bound;
}

bool bind_a_common_name(const BoundNames& a, const BoundNames& b) {
  if (a.star || b.star) return true;
  return std::any_of(a.names.begin(), a.names.end(), [&](std::string_view n) {
    return std::find(b.names.begin(), b.names.end(), n) != b.names.end();
  });
}

// The forward pass marks members below an earlier maximum, the backward pass members above a later
// minimum. For {0, 2, 1} the first marks index 2 and the second index 1. Positions must lie in 0
// to n-1, as -1 and n are the starting bounds.
std::vector<bool> members_of_swapped_pairs(std::span<const size_t> positions) {
  const size_t n = positions.size();
  std::vector<bool> swapped(n, false);
  int64_t highest = -1;
  for (size_t k = 0; k < n; ++k) {
    const auto at = static_cast<int64_t>(positions[k]);
    if (highest > at) swapped[k] = true;
    highest = std::max(highest, at);
  }
  auto lowest = static_cast<int64_t>(n);
  for (size_t k = n; k-- > 0;) {
    const auto at = static_cast<int64_t>(positions[k]);
    if (lowest < at) swapped[k] = true;
    lowest = std::min(lowest, at);
  }
  return swapped;
}

bool swaps_a_common_binding(std::span<const BoundNames> bound, std::span<const size_t> positions) {
  const size_t n = bound.size();
  const std::vector<bool> swapped = members_of_swapped_pairs(positions);
  // A star may bind any name, so taking part in a swap is enough. The name scan below then meets
  // no swapped star.
  for (size_t k = 0; k < n; ++k) {
    if (bound[k].star && swapped[k]) return true;
  }
  // Per name, the highest new position among the earlier statements binding it.
  std::unordered_map<std::string_view, int64_t> highest_binding;
  for (size_t k = 0; k < n; ++k) {
    if (!swapped[k]) continue;
    const auto at = static_cast<int64_t>(positions[k]);
    for (std::string_view name : bound[k].names) {
      auto [it, fresh] = highest_binding.try_emplace(name, at);
      if (fresh) continue;
      // Strictly greater, so a name listed twice by one statement meets its own position and is no
      // swap. With `a` at 2 and later at 0, 2 > 0 reports one.
      if (it->second > at) return true;
      it->second = std::max(it->second, at);
    }
  }
  return false;
}

}  // namespace velin::primitives::imports
