// The text report: for each finding its head, "warning: {message}", " --> {name}:{row}:{column}"
// and an empty line, written item by item. The annotated snippet under the head is not drawn yet.
#pragma once

#include "report/emitter.h"

namespace velin::report {

class TextEmitter final : public Emitter {
 public:
  explicit TextEmitter(ReportSink sink) : sink_(std::move(sink)) {}
  Result<void> emit_item(const ReportItem& item) override;
  /// The text report has no end of its own: the summary goes to standard error.
  Result<void> finish(const RunTotals& totals) override { return {}; }

 private:
  ReportSink sink_;
};

}  // namespace velin::report
