// One member sequence inside a statement or expression (keyword-only parameters, import names,
// `global` names, `__all__` items, set elements, keyword runs), reordered as a whole
// into at most one replacement. The kind decides the members' ranges and the new order; the
// layout, the refusals, the rendering and the safety tests are shared:
//
//   global b, a           ->  global a, b           inline: members trade places, gaps stay
//   from m import (        ->  from m import (       blocks: each member with its comments and
//       b,                         # about a         its comma, one per line
//       # about a                  a,
//       a,                         b,
//   )                          )
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "primitives/orderer/permute.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::orderer {

/// The replacement that puts `members` (ranges in source order, at least two) into `order`, the
/// pending edits inside each member applied; none when nothing changes or the sequence must be
/// left alone. Blocks (one member per line, the first alone on its line, only commas and
/// comments between members) are rendered one per line and re-parsed with their statement;
/// refused when a gap between blocks holds anything but blanks. Inline sequences keep their
/// separators; refused when a comment lies among members spanning lines, when a moved member
/// spans lines, or when a line would grow past both `code_width` and the widest line before.
std::optional<edit::Edit> reorder_member_sequence(const source::SourceContext& context,
                                                  std::span<const syntax::TextRange> members,
                                                  const BlockOrder& order,
                                                  std::span<const edit::Edit> pending, size_t code_width);

}  // namespace velin::primitives::orderer
