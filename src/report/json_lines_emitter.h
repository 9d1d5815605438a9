// The JSON Lines report: one compact record per diagnostic, in walk order and each file's
// order, then one summary record. Members are written in a fixed order; strings use standard
// JSON escaping (quotation mark, reverse solidus and control characters), other characters as
// they are in UTF-8. A byte that is not part of well-formed UTF-8 (in a file name that is not
// UTF-8) is written percent-encoded, "%FF", as the SARIF report's file URIs write it.
#pragma once

#include <string>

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

/// Appends `text` as a JSON string, quotes included; bytes outside well-formed UTF-8 as "%XX".
void append_json_string(std::string& out, std::string_view text);

}  // namespace velin::report
