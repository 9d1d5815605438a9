/*
 * Turns a run's outcomes into report items, drives an emitter over them, and holds small text
 * helpers for report writers. The items borrow from the outcomes, so the outcomes must stay in
 * place until the report is done.
 */
#include "report/emitter.h"

#include <variant>

#include <fmt/format.h>

namespace velin::report {

void append_number(std::string& out, uint64_t n) {
  // The digits stay in the buffer of `digits`, so no temporary string is built.
  fmt::format_int digits(n);
  out.append(digits.data(), digits.size());
}

std::vector<ReportItem> report_items(std::span<const outcome::FileOutcome> outcomes) {
  std::vector<ReportItem> items;
  for (const outcome::FileOutcome& file : outcomes) {
    const auto* processed = std::get_if<outcome::Processed>(&file);
    if (processed == nullptr) continue;
    // Nothing is copied here: the span and both pointers refer to data held by `file`.
    items.push_back(
        ReportItem{.diagnostics = processed->diagnostics,
                   .source = processed->source.get(),
                   .notebook_index = processed->notebook_index ? &*processed->notebook_index : nullptr});
  }
  return items;
}

std::string join_rule_ids(std::span<const rules::RuleId> ids, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) joined += separator;
    joined += rules::rule_id_text(ids[i]);
  }
  return joined;
}

std::string unstable_output_message(std::span<const rules::RuleId> ids) {
  return "velin produced output a second run would change (" + join_rule_ids(ids, ", ") + ")";
}

Result<void> emit_report(Emitter& emitter, std::span<const ReportItem> items, const RunTotals& totals) {
  for (const ReportItem& item : items) {
    Result<void> written = emitter.emit_item(item);
    // Returning here skips `finish`, so a report cut short gets no closing summary.
    if (!written.ok()) return written;
  }
  return emitter.finish(totals);
}

}  // namespace velin::report
