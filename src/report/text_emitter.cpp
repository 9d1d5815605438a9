#include "report/text_emitter.h"

#include <fmt/format.h>

namespace velin::report {
namespace {

struct Position {
  size_t row = 1;     // 1-based line
  size_t column = 1;  // 1-based, in characters
};

// Rows from the source's line index; columns count characters, not bytes.
Position position_of(const source::SourceFile& source, uint32_t offset) {
  size_t row = source.line_index.line_number(offset);
  uint32_t line_start = source.line_index.line_start_offset(row);
  size_t column = 1;
  for (uint32_t at = line_start; at < offset && at < source.text.size(); ++at) {
    if ((static_cast<unsigned char>(source.text[at]) & 0xC0) != 0x80) ++column;
  }
  return Position{row, column};
}

}  // namespace

Result<void> TextEmitter::emit_item(const ReportItem& item) {
  std::string out;
  for (const diagnostics::Diagnostic& diagnostic : item.diagnostics) {
    Position at = position_of(*item.source, diagnostic.range.start);
    fmt::format_to(std::back_inserter(out), "warning: {}\n --> {}:{}:{}\n\n", diagnostic.message, item.source->name,
                   at.row, at.column);
  }
  if (out.empty()) return {};
  return sink_(out);
}

}  // namespace velin::report
