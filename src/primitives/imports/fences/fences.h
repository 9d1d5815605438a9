// Import fences: which imports of a statement sequence a reordering must leave where they are,
// and the order a sort may give the others without changing how the program starts up.
//
// An import runs its module the first time it is met, so the order of imports is the order in
// which modules initialise. Between the modules of one's own package that order decides whether
// a circular import finds the names it reads; a sort must not change it. These imports keep their
// place, and nothing moves across them:
//
//   """Docstring."""
//   import os
//   import sys  # isort: skip           <- a skip, split or noqa (blanket or E402) marker
//   # registers the checks
//   import pkg.checks                   <- a comment above it travels with it: it stays
//   # isort: off
//   import b, a                         <- inside an isort off region (or a skip_file file)
//   # isort: on
//   x = setup()
//   import late                         <- after the first statement that is not an import
//
// The others may sort, but the local ones (relative, first-party, or of a package the file's
// own path names) keep their order among themselves: `sort_keeping_locals`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/imports/runs.h"
#include "primitives/orderer/blocks.h"
#include "source/source_context.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::primitives::imports {

/// What an isort comment asks for.
enum class IsortDirective : uint8_t { kNone, kSkip, kSkipFile, kOff, kOn, kSplit };

/// The first isort action comment holds: "isort" then optional blanks, ":", optional blanks and
/// one of "skip_file", "skip", "off", "on", "split" as a whole word (`# NOQA isort:skip`).
IsortDirective isort_directive(std::string_view comment);

/// The directory names of `file_name`: an absolute import whose first segment is one of them
/// may reach the file's own package.
std::vector<std::string_view> path_packages(std::string_view file_name);

/// True for an import of a relative module, a first-party package or a package of `path`.
bool is_local_import(const syntax::Stmt& statement, std::span<const std::string> first_party,
                     std::span<const std::string_view> path);

/// True when the module reads its own namespace in order, so that the order its top level binds
/// names in is observable: `globals()` anywhere, `vars()` or `locals()` without an argument in
/// module-level code, or `sys.modules[__name__]` (any `X.modules[__name__]`), unless the use only
/// looks one name up or stores one: subscripted (`globals()[k]`), a lookup method (`.get`,
/// `.update`, `.setdefault`, `.pop`), the right side of `in`, an attribute other than `__dict__`
/// of the module, or the first argument of `getattr`, `setattr`, `hasattr` or `delattr`.
/// `dir()` sorts, so it does not count. In such a module the imports and the names they import
/// keep the order written (scipy collects its distributions by `list(globals().items())`).
bool reads_own_namespace(const source::SourceContext& context);

/// The isort directives that pin the imports under them wherever they stand: `skip_file`, and
/// the regions between an `off` comment and the next `on` comment. A module that reads its own
/// namespace (`reads_own_namespace`) pins every import as `skip_file` does.
struct IsortRegions {
  bool skip_file = false;
  bool namespace_read = false;
  std::vector<syntax::TextRange> off;  // [end of an off comment, start of the next on comment)
};

/// The isort regions of the file of `context`.
IsortRegions isort_regions(const source::SourceContext& context);

/// True when the names of the import `statement` keep the order written: an isort directive or
/// a noqa pins it (`skip_file`, an off region, or a skip, split or noqa marker on its lines), or
/// it is local (`is_local_import`), whose names may be modules of one's own package that import
/// in the order named (`from . import views, models`, `import pkg.b, pkg.a`).
bool import_names_kept(const source::SourceContext& context, const IsortRegions& regions,
                       const syntax::Stmt& statement, std::span<const std::string> first_party);

/// The fences of one statement sequence, index-aligned with its statements.
struct ImportFences {
  /// An import that keeps its place; no import moves across it.
  std::vector<bool> held;
  /// An import whose order among the other local ones a sort keeps.
  std::vector<bool> local;
};

/// The fences of `statements`, whose blocks are `blocks`.
ImportFences import_fences(const source::SourceContext& context, source::Statements statements,
                           std::span<const orderer::Block> blocks, std::span<const std::string> first_party);

/// The stretches of two or more consecutive imports of [first, last) that no held import parts.
std::vector<IndexRange> movable_stretches(const ImportFences& fences, source::Statements statements,
                                          size_t first, size_t last);

/// The order (position → index in 0..n-1) that a stable sort by `precedes` gives n imports, with
/// the local ones kept in their source order: they fill the places the sort gives local imports,
/// in source order. Sorting by group keeps a group's places for its local imports only while
/// their groups rise in source order; when a local import follows one of a later group, no sort
/// can honour both, and the stretch keeps its order (the identity).
template <class Precedes>
std::vector<size_t> sort_keeping_locals(const std::vector<uint8_t>& groups, const std::vector<bool>& local,
                                        Precedes precedes) {
  const size_t n = groups.size();
  std::vector<size_t> order(n);
  for (size_t k = 0; k < n; ++k) order[k] = k;
  bool seen = false;
  uint8_t highest = 0;
  for (size_t k = 0; k < n; ++k) {
    if (!local[k]) continue;
    if (seen && groups[k] < highest) return order;
    highest = std::max(highest, groups[k]);
    seen = true;
  }
  std::stable_sort(order.begin(), order.end(), precedes);
  size_t next_local = 0;
  for (size_t& k : order) {
    if (!local[k]) continue;
    while (!local[next_local]) ++next_local;
    k = next_local++;
  }
  return order;
}

}  // namespace velin::primitives::imports
