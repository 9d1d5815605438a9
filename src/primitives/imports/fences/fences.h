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
std::vector<IndexRange> movable_stretches(const ImportFences& fences, source::Statements statements, size_t first,
                                          size_t last);

/// The order (position → index in 0..n-1) that a stable sort by `precedes` gives n imports, with
/// the local ones kept in their source order: the stretch is cut before a local import whose
/// group is below that of a local one above it (no sort can honour both), and within each piece
/// the local imports fill the places the sort gives local imports, in source order.
template <class Precedes>
std::vector<size_t> sort_keeping_locals(const std::vector<uint8_t>& groups, const std::vector<bool>& local,
                                        Precedes precedes) {
  const size_t n = groups.size();
  std::vector<size_t> order;
  order.reserve(n);
  size_t begin = 0;
  while (begin < n) {
    size_t end = begin;
    bool seen = false;
    uint8_t highest = 0;
    for (; end < n; ++end) {
      if (!local[end]) continue;
      if (seen && groups[end] < highest) break;
      highest = std::max(highest, groups[end]);
      seen = true;
    }
    std::vector<size_t> piece;
    for (size_t k = begin; k < end; ++k) piece.push_back(k);
    std::stable_sort(piece.begin(), piece.end(), precedes);
    size_t next_local = begin;
    for (size_t& k : piece) {
      if (!local[k]) continue;
      while (!local[next_local]) ++next_local;
      k = next_local++;
    }
    order.insert(order.end(), piece.begin(), piece.end());
    begin = end;
  }
  return order;
}

}  // namespace velin::primitives::imports
