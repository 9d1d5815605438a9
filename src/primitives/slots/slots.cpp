#include "primitives/slots/slots.h"

#include <algorithm>

#include "source/statement_queries.h"
#include "support/narrow.h"
#include "support/saturating.h"

namespace velin::primitives::slots {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

TextRange covering_statement_range(const source::SourceContext& context, TextRange range) {
  const syntax::Stmt* stmt =
      source::innermost_statement_covering(source::statements_of(context.module().body), range);
  if (stmt != nullptr) return stmt->range;
  return TextRange(0, to_u32(context.text().size()));
}

int64_t slot_shift_at(std::span<const ColumnSlot> slots, uint32_t offset) {
  auto it = std::partition_point(slots.begin(), slots.end(),
                                 [&](const ColumnSlot& slot) { return slot.range.start <= offset; });
  if (it == slots.begin()) return 0;
  const ColumnSlot& slot = *(it - 1);
  return offset < slot.range.end ? slot.shift : 0;
}

uint64_t shifted_column(std::span<const ColumnSlot> slots, const source::SourceContext& context,
                        uint32_t offset) {
  const uint64_t column = context.line_index().column_number(context.text(), offset) - 1;
  return saturating_add_signed(column, slot_shift_at(slots, offset));
}

uint64_t shifted_column_after_edits(std::span<const ColumnSlot> slots, const source::SourceContext& context,
                                    std::span<const edit::Edit> edits, uint32_t offset, uint64_t column) {
  const std::string_view text = context.text();
  const size_t brk = text.find_last_of("\r\n", offset == 0 ? std::string_view::npos : offset - 1);
  uint32_t line_start = 0;
  if (offset > 0 && brk != std::string_view::npos) {
    line_start = to_u32(brk + 1);
  } else if (text.starts_with(kByteOrderMark)) {
    line_start = std::min<uint32_t>(3, offset);
  }
  const edit::SpanText prefix = edit::apply_edits_to_span(text, line_start, offset, edits);
  if (prefix.text().find_first_of("\r\n") != std::string_view::npos) return column;
  return saturating_add_signed(column, slot_shift_at(slots, offset));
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
