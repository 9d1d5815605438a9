// Which statement holds a range, and at which column an offset will stand once the alignment
// and reordering rules later in the pipeline have added their columns (the `ColumnSlot` list of
// the "columns" analysis).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/columns/columns_carry.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/text_range.h"

namespace velin::primitives::slots {

using columns::ColumnSlot;
using syntax::TextRange;

/// The range of the innermost statement covering `range` among the module's statements (see
/// `innermost_statement_covering`); the whole text, (0, text length), when none covers it.
TextRange covering_statement_range(const source::SourceContext& context, TextRange range);

/// The shift of the slot holding `offset`: the last slot (sorted by start, disjoint) starting at
/// or before it, when `offset` lies before its end; 0 otherwise. A slot shifts at its start, not
/// at its end.
int64_t slot_shift_at(std::span<const ColumnSlot> slots, uint32_t offset);

/// The zero-based column of `offset` on its line, counted in characters (a byte-order mark is
/// not one), plus the shift of the slot holding it; a negative result gives 0 and an overflow
/// the largest column.
uint64_t shifted_column(std::span<const ColumnSlot> slots, const source::SourceContext& context,
                        uint32_t offset);

/// `column`, measured by the caller on the text with `edits` (sorted by start) applied, plus the
/// slot shift at `offset` (saturating as above), unless the edits put a line break into the
/// line's text before `offset`: that text then no longer shares a line with what precedes it
/// and `column` is returned unchanged.
uint64_t shifted_column_after_edits(std::span<const ColumnSlot> slots, const source::SourceContext& context,
                                    std::span<const edit::Edit> edits, uint32_t offset, uint64_t column);

/// The source text of each range, in order (views into the text).
std::vector<std::string_view> range_texts(const source::SourceContext& context,
                                          std::span<const TextRange> ranges);

}  // namespace velin::primitives::slots
