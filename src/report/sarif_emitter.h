// The SARIF report: one SARIF 2.1.0 log of the run, gathered in memory and written when the run
// ends, compact and followed by a line feed. Every object lists its members in alphabetical order
// and leaves out the members it does not fill; the log of a clean run is
//
//   {"runs":[{"results":[],"tool":{"driver":{"name":"velin","rules":[],"version":"0.10.1"}}}],"version":"2.1.0"}
//
// One result per finding ("warning", with its region, message and fixes), then one per unstable
// file ("error", rule "unstable-output", no region). The driver lists the rule ids that occur,
// sorted by bytes. Artifact URIs come from `path_to_file_uri`.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "report/emitter.h"

namespace velin::report {

class SarifEmitter final : public Emitter {
 public:
  explicit SarifEmitter(ReportSink sink) : sink_(std::move(sink)) {}
  /// Gathers the item's results; writes nothing.
  Result<void> emit_item(const ReportItem& item) override;
  /// Writes the whole log.
  Result<void> finish(const RunTotals& totals) override;

 private:
  ReportSink sink_;
  std::string log_ = "{\"runs\":[{\"results\":[";  // the log up to the last result so far
  std::set<std::string_view> rule_ids_;              // static rule id texts
};

/// Appends the result of one finding of `item`, whose file has the artifact URI `uri`.
void append_sarif_finding_result(std::string& out, const ReportItem& item,
                                 const diagnostics::Diagnostic& diagnostic, std::string_view uri);

/// Appends the result of one unstable file.
void append_sarif_unstable_result(std::string& out, const UnstableFile& file);

}  // namespace velin::report
