#include "report/json_lines_emitter.h"

namespace velin::report {

Result<void> JsonLinesEmitter::emit_item(const ReportItem& item) { return format_not_built("json"); }

Result<void> JsonLinesEmitter::finish(const RunTotals& totals) { return format_not_built("json"); }

}  // namespace velin::report
