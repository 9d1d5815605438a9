// The JSON Lines report: one compact record per diagnostic, then one summary record.
// Not built yet: it fails with "`--output-format json` is not built yet" before writing anything.
#pragma once

#include "report/emitter.h"

namespace velin::report {

class JsonLinesEmitter final : public Emitter {
 public:
  explicit JsonLinesEmitter(ReportSink sink) : sink_(std::move(sink)) {}
  Result<void> emit_item(const ReportItem& item) override;
  Result<void> finish(const RunTotals& totals) override;

 private:
  ReportSink sink_;
};

}  // namespace velin::report
