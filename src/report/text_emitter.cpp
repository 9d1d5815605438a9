/*
 * Renders an item whole before writing, so an empty rendering skips the sink and succeeds.
 */
#include "report/text_emitter.h"

namespace velin::report {

Result<void> TextEmitter::emit_item(const ReportItem& item) {
  std::string out = render_text_diagnostics(renderer_, item.diagnostics, *item.source, item.notebook_index);
  if (out.empty()) return {};
  return sink_(out);
}

}  // namespace velin::report
