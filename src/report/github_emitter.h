// The GitHub report: one workflow-command annotation per diagnostic, written as each item comes,
// then one per unstable file. Every annotation is a warning, whatever the severity:
//
//   ::warning file=src/a.py,line=3,col=5,endLine=3,endColumn=9::message
//   ::warning file=src/b.py,line=3,col=1::message of a finding spanning lines 3 to 5
//   ::warning file=u.py::velin produced output a second run would change (align-comments)
//
// Values are escaped as workflow commands require, so a file name holding "," or ":" or a message
// holding a line break still makes one whole annotation.
#pragma once

#include <string>
#include <string_view>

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

/// Appends a workflow command's message: "%" as "%25", CR as "%0D", LF as "%0A".
void append_workflow_message(std::string& out, std::string_view text);

/// Appends a workflow command's property value: as a message, and also ":" as "%3A", "," as "%2C".
void append_workflow_property(std::string& out, std::string_view text);

}  // namespace velin::report
