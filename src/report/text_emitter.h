// The text report: each file's findings drawn as annotated snippets (report/snippet.h), one
// write per file with findings.
#pragma once

#include "report/emitter.h"
#include "report/snippet.h"

namespace velin::report {

class TextEmitter final : public Emitter {
 public:
  explicit TextEmitter(ReportSink sink, SnippetRenderer renderer = {})
      : sink_(std::move(sink)), renderer_(renderer) {}
  Result<void> emit_item(const ReportItem& item) override;
  /// The text report has no end of its own: the summary goes to standard error.
  Result<void> finish(const RunTotals& totals) override { return {}; }

 private:
  ReportSink sink_;
  SnippetRenderer renderer_;
};

}  // namespace velin::report
