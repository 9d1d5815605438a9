#include "report/emitter.h"

#include <variant>

namespace velin::report {

std::vector<ReportItem> report_items(std::span<const outcome::FileOutcome> outcomes) {
  std::vector<ReportItem> items;
  for (const outcome::FileOutcome& file : outcomes) {
    const auto* processed = std::get_if<outcome::Processed>(&file);
    if (processed == nullptr) continue;
    items.push_back(ReportItem{.diagnostics = processed->diagnostics,
                               .source = processed->source.get(),
                               .notebook_index = processed->notebook_index ? &*processed->notebook_index : nullptr});
  }
  return items;
}

Error format_not_built(std::string_view name) {
  return Error::message("`--output-format " + std::string(name) + "` is not built yet");
}

Result<void> emit_report(Emitter& emitter, std::span<const ReportItem> items, const RunTotals& totals) {
  for (const ReportItem& item : items) {
    Result<void> written = emitter.emit_item(item);
    if (!written.ok()) return written;
  }
  return emitter.finish(totals);
}

}  // namespace velin::report
