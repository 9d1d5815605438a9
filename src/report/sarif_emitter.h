// The SARIF report: one SARIF 2.1.0 log of every result, written when the run ends.
// Not built yet: it fails with "`--output-format sarif` is not built yet" before writing anything.
#pragma once

#include "report/emitter.h"

namespace velin::report {

class SarifEmitter final : public Emitter {
 public:
  explicit SarifEmitter(ReportSink sink) : sink_(std::move(sink)) {}
  Result<void> emit_item(const ReportItem& item) override;
  Result<void> finish(const RunTotals& totals) override;

 private:
  ReportSink sink_;
};

}  // namespace velin::report
