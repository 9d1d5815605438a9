// The report of a `check` or `format` run: one emitter per output format, each writing to the
// sink it is given (the run's standard output, or a buffer), never to a stream of its own.
//
// An emitter takes the report items one by one, in walk order, and then the run's totals; it may
// write as it goes (text, JSON Lines, GitHub annotations) or gather and write at the end (SARIF).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "outcome/outcome.h"
#include "rule_registry/registry.h"
#include "source/source_context.h"
#include "support/result.h"

namespace velin::report {

/// Takes the report's bytes; a failure ends the report with that error.
using ReportSink = std::function<Result<void>(std::string_view bytes)>;

/// The view of one outcome a report writer takes: its diagnostics in their order, the source they
/// refer to, and for a notebook its cell index.
struct ReportItem {
  std::span<const diagnostics::Diagnostic> diagnostics;
  const source::SourceFile* source = nullptr;
  const outcome::NotebookIndex* notebook_index = nullptr;  // null for a plain source
};

/// The items of a run: the outcomes that are not failures, in the order given. The items point
/// into `outcomes`.
std::vector<ReportItem> report_items(std::span<const outcome::FileOutcome> outcomes);

/// A file whose output a second run would change, with the rule ids that reproduce it.
struct UnstableFile {
  std::string name;
  std::vector<rules::RuleId> rules;
};

/// The rule ids' texts joined by `separator`.
std::string join_rule_ids(std::span<const rules::RuleId> ids, std::string_view separator);

/// "velin produced output a second run would change ({})" with the ids joined by ", ".
std::string unstable_output_message(std::span<const rules::RuleId> ids);

/// Appends `n` in decimal digits, as the machine-read reports write a row or a column.
void append_number(std::string& out, uint64_t n);

/// The counts of one run over the outcomes that are not failures.
struct RunTotals {
  std::vector<UnstableFile> unstable;  // in walk order
  uint64_t diagnostics_total = 0;
  uint64_t files_changed = 0;
  uint64_t files_visited = 0;
  uint64_t files_with_diagnostics = 0;
  uint64_t lint_total = 0;
  std::map<std::string_view, uint64_t> rules_fired;  // by rule id text, byte order
};

/// How much an emitter that writes as it goes gathers before it hands the bytes to its sink:
/// enough to make each write worth its call, little enough to stay in cache.
inline constexpr size_t kReportChunkBytes = 64 * 1024;

class Emitter {
 public:
  virtual ~Emitter() = default;
  /// Writes (or gathers) the report of one item.
  virtual Result<void> emit_item(const ReportItem& item) = 0;
  /// Writes what follows the last item (a summary record, the end of a log).
  virtual Result<void> finish(const RunTotals& totals) = 0;
};

/// Appends each diagnostic of `item` with `append(out, item, diagnostic)` and hands the bytes to
/// `sink` whenever `kReportChunkBytes` have gathered, then the rest; stops at the first error.
template <class Append>
Result<void> write_in_chunks(const ReportSink& sink, const ReportItem& item, Append append) {
  std::string out;
  for (const diagnostics::Diagnostic& diagnostic : item.diagnostics) {
    append(out, item, diagnostic);
    if (out.size() < kReportChunkBytes) continue;
    Result<void> written = sink(out);
    if (!written.ok()) return written;
    out.clear();
  }
  if (out.empty()) return {};
  return sink(out);
}

/// Every item through `emitter` in order, then `finish`; stops at the first error.
Result<void> emit_report(Emitter& emitter, std::span<const ReportItem> items, const RunTotals& totals);

}  // namespace velin::report
