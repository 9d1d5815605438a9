// Which statement holds a range, and the shift the alignment and reordering rules later in the
// pipeline will give an offset (the `ColumnSlot` list of the "columns" analysis). Where an
// offset will stand is asked of the future layout (`primitives::future_layout::FutureLayout`).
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

/// The source text of each range, in order (views into the text).
std::vector<std::string_view> range_texts(const source::SourceContext& context,
                                          std::span<const TextRange> ranges);

}  // namespace velin::primitives::slots
