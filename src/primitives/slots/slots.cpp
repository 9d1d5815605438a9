/*
 * Answers three stateless queries about a source text: the statement around a range, the shift at
 * an offset, and the text under each range.
 */
#include "primitives/slots/slots.h"

#include <algorithm>

#include "source/statement_queries.h"
#include "support/narrow.h"
#include "support/saturating.h"

namespace velin::primitives::slots {

TextRange covering_statement_range(const source::SourceContext& context, TextRange range) {
  const syntax::Stmt* stmt =
      source::innermost_statement_covering(source::statements_of(context.module().body), range);
  if (stmt != nullptr) return stmt->range;
  return TextRange(0, to_u32(context.text().size()));
}

int64_t slot_shift_at(std::span<const ColumnSlot> slots, uint32_t offset) {
  // The binary search finds the first slot starting after `offset`, so in a sorted, disjoint list
  // only the slot before it can hold the offset: with one slot 4..8 shifting by 2, offset 4 gives
  // 2 and offset 8 gives 0.
  auto it = std::partition_point(slots.begin(), slots.end(),
                                 [&](const ColumnSlot& slot) { return slot.range.start <= offset; });
  if (it == slots.begin()) return 0;
  const ColumnSlot& slot = *(it - 1);
  return offset < slot.range.end ? slot.shift : 0;
}

std::vector<std::string_view> range_texts(const source::SourceContext& context,
                                          std::span<const TextRange> ranges) {
  std::vector<std::string_view> texts;
  texts.reserve(ranges.size());
  const std::string_view text = context.text();
  for (const TextRange& range : ranges) texts.push_back(text.substr(range.start, range.length()));
  return texts;
}

}  // namespace velin::primitives::slots
