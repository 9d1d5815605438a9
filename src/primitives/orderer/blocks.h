// Orderer blocks: the text of one member of a sequence together with the comments that belong to
// it. A reordering moves blocks; the text between two blocks (the gap) stays where it is.
//
//   x = 1
//   # about y         <- travels with y's block (indented like y, no divider or directive)
//
//   y = 2
//   # ---------       <- stays in the gap between y and z
//   z = 3
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/comments/statement_comments.h"
#include "source/context_queries.h"
#include "source/source_view.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::primitives::orderer {

/// A half-open byte range [start, end) of the source: one member with its comments. The blocks
/// of one sequence are index-aligned with its members, in source order and disjoint.
struct Block {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const Block&) const = default;
};

using comments::block_content_end;
using comments::block_end;
using comments::member_tail_end;

/// The block end of every statement of `statements`, in order (`block_end`).
std::vector<uint32_t> block_ends(const source::SourceView& source, source::Statements statements);

/// The block of `statements[index]`, ending at `ends[index]`. Its start is the statement's line
/// start, moved up over the own-line comments after the previous block (for the first statement:
/// the comment lines directly above it, never before `lower_bound` or the statement's notebook
/// cell) when they hold no divider or directive and the first is indented like the statement;
/// the statement's own start when the previous block ends on its line.
Block block_of(const source::SourceView& source, source::Statements statements, size_t index,
               uint32_t lower_bound, std::span<const uint32_t> ends);

/// True when `block`, the block of `statement`, ends on the statement's last line: no comment
/// line below the statement travels with it, so the next block's statement, one line break
/// further, starts on the line right after the statement.
bool ends_on_statement_line(std::string_view text, const Block& block, const syntax::Stmt& statement);

/// One block per statement, in order; none for an empty list. No block starts before
/// `lower_bound`.
std::vector<Block> split_blocks(const source::SourceView& source, source::Statements statements,
                                uint32_t lower_bound);

/// The hull of `split_blocks`: the first block's start to the last block's end, computed from
/// those two blocks alone. Requires a non-empty list.
Block blocks_hull(const source::SourceView& source, source::Statements statements, uint32_t lower_bound);

/// True when a notebook cell boundary d lies with a < d <= b: members starting at a and at b
/// stand in different cells. Always false outside notebooks (no boundaries).
bool cell_boundary_between(std::span<const uint32_t> cells, uint32_t a, uint32_t b);

/// The end offset of every expression, in order.
std::vector<uint32_t> member_ends(std::span<syntax::Expr* const> members);

// The same over a source model.
inline std::vector<Block> split_blocks(const source::SourceContext& ctx, source::Statements statements,
                                       uint32_t lower_bound) {
  return split_blocks(source::view_of(ctx), statements, lower_bound);
}
inline uint32_t member_tail_end(const source::SourceContext& ctx, uint32_t offset) {
  return member_tail_end(ctx.text(), offset);
}

}  // namespace velin::primitives::orderer
