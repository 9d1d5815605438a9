#include "report/sarif_emitter.h"

namespace velin::report {

Result<void> SarifEmitter::emit_item(const ReportItem& item) { return format_not_built("sarif"); }

Result<void> SarifEmitter::finish(const RunTotals& totals) { return format_not_built("sarif"); }

}  // namespace velin::report
