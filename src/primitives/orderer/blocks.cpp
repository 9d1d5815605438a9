/*
 * Works out which byte range travels with each statement when a sequence is reordered. Block ends
 * come first, because the start of a later block depends on where the previous one ended.
 * `block_of` then sets a lower limit for the start and moves it up over comments that qualify.
 * `split_blocks` does this for a whole list, while `blocks_hull` computes just the outer two
 * edges. The cell test compares start offsets with sorted cell boundaries.
 */
#include "primitives/orderer/blocks.h"

#include <algorithm>
#include <optional>

#include "primitives/comments/comments.h"
#include "source/cells.h"
#include "source/line_queries.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::primitives::orderer {

namespace {

// The start of the notebook cell that holds `offset`, or `fallback` outside notebooks.
uint32_t cell_start_of(std::span<const uint32_t> cells, uint32_t offset, uint32_t fallback) {
  std::optional<size_t> cell = source::cell_holding(cells, offset);
  return cell ? cells[*cell] : fallback;
}

}  // namespace

std::vector<uint32_t> block_ends(const source::SourceView& source, source::Statements statements) {
  std::vector<uint32_t> ends;
  ends.reserve(statements.size());
  for (size_t i = 0; i < statements.size(); ++i) ends.push_back(block_end(source, statements, i));
  return ends;
}

Block block_of(const source::SourceView& source, source::Statements statements, size_t index,
               uint32_t lower_bound, std::span<const uint32_t> ends) {
  VELIN_CHECK(index < statements.size() && ends.size() == statements.size(),
              "invariant: statement index lies inside its list");
  const std::string_view text = source.text;
  const uint32_t s = statements[index]->range.start;
  const uint32_t line = source::line_start(text, s);
  const uint32_t cell = cell_start_of(source.cells, s, lower_bound);
  uint32_t floor = 0;
  if (index > 0) {
    // Comments above this statement can be claimed only after the previous statement, after its
    // block and inside this cell, which keeps the blocks disjoint.
    floor = std::max({statements[index - 1]->range.end, cell, ends[index - 1]});
  } else {
    // Only the comment lines directly above the first statement count; a statement that shares
    // its line with the code before the limit starts its own block.
    const uint32_t limit = std::max(lower_bound, cell);
    floor = line < limit || !source::is_own_line_offset(text, s)
                ? s
                : std::max(cell, source::line_start_with_comments(text, source.comments, s, limit));
  }
  // By default the block starts at the line start, so it includes the statement's indentation.
  uint32_t start = line;
  // The previous block ends on this line. In `a = 1; b = 2` the floor is at least 5 and the line
  // starts at 0, so b's block starts at 7.
  if (floor > line) {
    start = s;
  } else if (auto span = comments::own_line_comment_span(text, source.comments, floor, s)) {
    // The indentation test first: it is cheap, and most comments that fail fail it.
    if (source::line_indent_chars(text, span->start) == source::line_indent_chars(text, s) &&
        !comments::has_directive_or_divider(text, span->start, span->end)) {
      start = span->start;
    }
  }
  // Keeps the start from passing the end, so a block never has a negative length.
  return Block{std::min(start, ends[index]), ends[index]};
}

bool ends_on_statement_line(std::string_view text, const Block& block, const syntax::Stmt& statement) {
  // `x = 1  # note` still gives true, as a comment on the same line adds no line break.
  return !source::holds_line_break(text, statement.range.end, block.end);
}

std::vector<Block> split_blocks(const source::SourceView& source, source::Statements statements,
                                uint32_t lower_bound) {
  std::vector<Block> blocks;
  if (statements.empty()) return blocks;
  // Computed once for the whole list, since each block after the first also reads its
  // predecessor's end.
  const std::vector<uint32_t> ends = block_ends(source, statements);
  blocks.reserve(statements.size());
  for (size_t i = 0; i < statements.size(); ++i)
    blocks.push_back(block_of(source, statements, i, lower_bound, ends));
  return blocks;
}

Block blocks_hull(const source::SourceView& source, source::Statements statements, uint32_t lower_bound) {
  VELIN_CHECK(!statements.empty(), "invariant: a hull of no blocks");
  // The first block reads only its own end; the others are never read.
  std::vector<uint32_t> ends(statements.size(), 0);
  // `block_of` checks for one end per statement, which is why the vector has full length although
  // one entry is filled.
  ends.front() = block_end(source, statements, 0);
  const uint32_t last_end =
      statements.size() == 1 ? ends.front() : block_end(source, statements, statements.size() - 1);
  return Block{block_of(source, statements, 0, lower_bound, ends).start, last_end};
}

bool cell_boundary_between(std::span<const uint32_t> cells, uint32_t a, uint32_t b) {
  // Finds the first boundary after `a`; one exactly at `a` opens a's own cell and does not count.
  // With {0, 13, 26}, 6 and 13 are separated, but 13 and 19 are not.
  auto it = std::upper_bound(cells.begin(), cells.end(), a);
  return it != cells.end() && *it <= b;
}

std::vector<uint32_t> member_ends(std::span<syntax::Expr* const> members) {
  std::vector<uint32_t> ends;
  ends.reserve(members.size());
  // These are the bare expression ends, without a following comma or comment.
  for (const syntax::Expr* m : members) ends.push_back(m->range.end);
  return ends;
}

}  // namespace velin::primitives::orderer
