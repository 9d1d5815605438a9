// The GitHub report: one workflow annotation per diagnostic, then one per unstable file.
// Not built yet: it fails with "`--output-format github` is not built yet" before writing anything.
#pragma once

#include "report/emitter.h"

namespace velin::report {

class GithubEmitter final : public Emitter {
 public:
  explicit GithubEmitter(ReportSink sink) : sink_(std::move(sink)) {}
  Result<void> emit_item(const ReportItem& item) override;
  Result<void> finish(const RunTotals& totals) override;

 private:
  ReportSink sink_;
};

}  // namespace velin::report
