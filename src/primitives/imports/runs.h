// Import runs: maximal stretches of consecutive import statements of one statement sequence.
// Only statements decide; comments, blank lines and semicolons between two imports neither break
// nor join a run, and nested suites are never searched (callers ask once per suite).
//
//   import a          <- run [0, 2)
//   # note
//   from b import c
//   x = 1
//   import d          <- a run of one
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::primitives::imports {

/// A half-open range of statement indices.
using IndexRange = std::pair<size_t, size_t>;

/// True for `import …` and `from … import …`.
inline bool is_import(const syntax::Stmt& statement) {
  return statement.kind == syntax::StmtKind::kImport || statement.kind == syntax::StmtKind::kImportFrom;
}

/// Every run of `statements`, single imports included, as its statement indices, in order.
std::vector<std::vector<size_t>> import_runs(source::Statements statements);

/// The state of `next_import_run`: the sequence, index ranges that partition it, and the
/// position.
struct ImportRunCursor {
  source::Statements statements;
  std::span<const IndexRange> ranges;
  size_t range = 0;
  size_t next = 0;  // the next statement index to look at
};

/// The next run of two or more imports lying inside one range of the partition, as indices of
/// the whole sequence; none when the ranges are used up.
std::optional<IndexRange> next_import_run(ImportRunCursor& cursor);

/// True when a statement of `statements` (not of nested suites) is `from __future__ import
/// annotations` at level 0, the alias compared by its imported name.
bool has_future_annotations(source::Statements statements);

/// The names one import statement binds; `star` set for `from m import *`.
struct BoundNames {
  std::vector<std::string_view> names;
  bool star = false;
};

BoundNames import_bindings(const syntax::Stmt& statement);

/// Whether two imports bind a common name (a star import may bind any).
bool bind_a_common_name(const BoundNames& a, const BoundNames& b);

/// Which members of a sequence some pair swaps in a new order (`positions` each member's distinct
/// place in it): those an earlier member moves after, or a later one before.
std::vector<bool> members_of_swapped_pairs(std::span<const size_t> positions);

/// Whether a new order swaps two imports that bind a common name (`bind_a_common_name`): `bound`
/// in source order, `positions` each one's distinct place in the new order. One scan, where
/// trying every swapped pair of a long run would cost its square.
bool swaps_a_common_binding(std::span<const BoundNames> bound, std::span<const size_t> positions);

}  // namespace velin::primitives::imports
