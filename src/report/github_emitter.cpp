#include "report/github_emitter.h"

namespace velin::report {

Result<void> GithubEmitter::emit_item(const ReportItem& item) { return format_not_built("github"); }

Result<void> GithubEmitter::finish(const RunTotals& totals) { return format_not_built("github"); }

}  // namespace velin::report
