#include "report/text_emitter.h"

#include <fmt/format.h>

#include "report/position.h"

namespace velin::report {

Result<void> TextEmitter::emit_item(const ReportItem& item) {
  std::string out;
  for (const diagnostics::Diagnostic& diagnostic : item.diagnostics) {
    LineColumn at = line_column_of_offset(*item.source, diagnostic.range, item.notebook_index).start;
    fmt::format_to(std::back_inserter(out), "warning: {}\n --> {}:{}:{}\n\n", diagnostic.message, item.source->name,
                   at.row, at.column);
  }
  if (out.empty()) return {};
  return sink_(out);
}

}  // namespace velin::report
