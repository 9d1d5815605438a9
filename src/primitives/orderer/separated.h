// Separated lists: a comma-separated sequence written one member per line, reordered as a whole.
// Each member's block (its own-line comments above, the member, its comma and a trailing comment)
// moves; the commas are rewritten so that every member keeps its comma right after it, and the
// slots are joined by single line endings.
//
//   __all__ = [              __all__ = [
//       "b",  # bee              "a",
//       "a",          ->         "b",  # bee
//   ]                        ]
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/orderer/assemble.h"
#include "primitives/orderer/blocks.h"
#include "primitives/orderer/permute.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "source/source_view.h"
#include "syntax/ast.h"

namespace velin::primitives::orderer {

/// The member blocks of a one-member-per-line list (members in source order, not empty): the
/// first from its line start, every later one from its line start moved up over the own-line
/// comments directly above it (never before the previous member's end), each to the end of its
/// tail (`member_tail_end`: the comma, blanks and a trailing comment after it).
std::vector<Block> separated_list_blocks(const source::SourceView& source,
                                         std::span<const syntax::TextRange> members);

/// True when every gap between consecutive blocks holds only blanks and line breaks. A comment
/// in a gap (one set off from the member below by a blank line) belongs to no block and would be
/// lost by `render_separated_list`: such a list is left alone.
bool gaps_hold_only_blanks(std::string_view text, std::span<const Block> blocks);

/// The text replacing the span from the first block's start to the last block's end: for slot
/// k the block `order[k]` (its rendered text without its tail), a comma (not after the last slot
/// without `trailing_comma`), the tail's trailing comment with the blanks before it (commas
/// dropped), then one line ending, two after a slot listed in `blank_slots` (sorted). Stops the
/// run with "non-empty blocks" for no block and "a rendered block keeps its comma tail" for a
/// rendered text shorter than its tail.
std::string render_separated_list(std::string_view line_ending, std::span<const uint32_t> member_ends,
                                  std::span<const Block> blocks, std::span<const edit::SpanText> texts,
                                  const BlockOrder& order, std::span<const size_t> blank_slots,
                                  bool trailing_comma);

/// The complete reordering of a one-member-per-line list of string literals (others stay) by
/// value: blocks with the pending edits inside them applied, the new order rendered, and the
/// innermost statement covering the span re-parsed with the new text. Unchanged when the list is
/// not one member per line (the first alone on its line), when the order and texts stay, when a
/// gap holds a comment, or when the result does not parse.
SpanRendering reorder_string_list(const source::SourceContext& context,
                                  std::span<syntax::Expr* const> members,
                                  std::span<const edit::Edit> pending);

}  // namespace velin::primitives::orderer
