// Reseating: when a rule shortens a row near the start of a bracketed construct (it deletes a
// "(" and the blanks after it, or drops a call's arguments), the rows below that were aligned
// with a token of that row, or indented from a row that moved, are carried along by deleting
// part of their indentation. Nothing is ever indented further, and only the blank prefix of a
// row is touched.
//
//   result = f((a +           result = f(a +
//               b))     ->                b)      (the "(" before "a" removed)
#pragma once

#include <span>
#include <vector>

#include "source/edit/edit.h"
#include "source/source_context.h"

namespace velin::primitives::reseat {

/// Adds to `edits` (sorted by start) the indentation deletions that keep the rows after the
/// first of the region (the lines from the one holding the first reseat edit to the end of the
/// logical line holding the last) in place relative to the tokens they were aligned with, once
/// `reseat` (one or two edits, each replacing its range by text no wider than it) is applied.
/// A row's shift is the width removed before its alignment anchor on its opener's row, or the
/// opener row's own shift for a hanging row (the opener ending its row, or a row 4 or 8 deeper
/// than the opener's line); the deletion is the smaller of that shift and the row's indent.
/// Rows inside a string literal, blank rows, rows whose indentation holds a tab and rows outside
/// every bracket never change. Each deletion goes before the first edit starting at or after it;
/// the reseat edits themselves are not added.
void reseat_spans(const source::SourceContext& ctx, std::span<const edit::Edit> reseat,
                  std::vector<edit::Edit>& edits);

}  // namespace velin::primitives::reseat
