#include "report/sarif_emitter.h"

#include <fmt/format.h>

#include "report/json_lines_emitter.h"
#include "report/percent_encoding.h"
#include "report/position.h"
#include "support/version.h"

namespace velin::report {
namespace {

constexpr std::string_view kUnstableRuleId = "unstable-output";
// A generous size of one finding result without its URIs, so that the log grows once per item.
constexpr size_t kResultBytes = 512;

void append_number(std::string& out, uint64_t n) {
  fmt::format_int digits(n);
  out.append(digits.data(), digits.size());
}

void append_region(std::string& out, const SpanPosition& at) {
  out += "{\"endColumn\":";
  append_number(out, at.end.column);
  out += ",\"endLine\":";
  append_number(out, at.end.row);
  out += ",\"startColumn\":";
  append_number(out, at.start.column);
  out += ",\"startLine\":";
  append_number(out, at.start.row);
  out += '}';
}

void append_artifact_location(std::string& out, std::string_view uri) {
  out += "{\"uri\":";
  append_json_string(out, uri);
  out += '}';
}

void append_message(std::string& out, std::string_view text) {
  out += "{\"text\":";
  append_json_string(out, text);
  out += '}';
}

// The fix as one artifact change of the file; deleted regions count rows over the whole text,
// notebooks included.
void append_fixes(std::string& out, const ReportItem& item, const diagnostics::DiagnosticFix& fix,
                  std::string_view uri) {
  out += "[{\"artifactChanges\":[{\"artifactLocation\":";
  append_artifact_location(out, uri);
  out += ",\"replacements\":[";
  bool first = true;
  for (const diagnostics::Edit& edit : fix.edits) {
    if (!first) out += ',';
    first = false;
    out += "{\"deletedRegion\":";
    append_region(out, line_column_of_offset(*item.source, edit.range, nullptr));
    out += ",\"insertedContent\":";
    append_message(out, edit.content_text());
    out += '}';
  }
  out += "]}]}]";
}

}  // namespace

void append_sarif_finding_result(std::string& out, const ReportItem& item,
                                 const diagnostics::Diagnostic& diagnostic, std::string_view uri) {
  SpanPosition at = line_column_of_offset(*item.source, diagnostic.range, item.notebook_index);
  out += '{';
  if (diagnostic.fix) {
    out += "\"fixes\":";
    append_fixes(out, item, *diagnostic.fix, uri);
    out += ',';
  }
  out += "\"level\":\"warning\",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":";
  append_artifact_location(out, uri);
  out += ",\"region\":";
  append_region(out, at);
  out += "}}],\"message\":";
  if (at.cell == 0) {
    append_message(out, diagnostic.message);
  } else {
    append_message(out, message_with_cell(diagnostic.message, at.cell));
  }
  out += ",\"ruleId\":";
  append_json_string(out, rules::rule_id_text(diagnostic.rule));
  out += '}';
}

void append_sarif_unstable_result(std::string& out, const UnstableFile& file) {
  out += "{\"level\":\"error\",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":";
  append_artifact_location(out, path_to_file_uri(file.name));
  out += "}}],\"message\":";
  append_message(out, unstable_output_message(file.rules));
  out += ",\"ruleId\":";
  append_json_string(out, kUnstableRuleId);
  out += '}';
}

Result<void> SarifEmitter::emit_item(const ReportItem& item) {
  if (item.diagnostics.empty()) return {};
  std::string uri = path_to_file_uri(item.source->name);
  // One growth for the item: a large log copied on every doubling costs more than writing it.
  log_.reserve(log_.size() + item.diagnostics.size() * (kResultBytes + uri.size() * 2));
  for (const diagnostics::Diagnostic& diagnostic : item.diagnostics) {
    if (log_.back() != '[') log_ += ',';
    append_sarif_finding_result(log_, item, diagnostic, uri);
    rule_ids_.insert(rules::rule_id_text(diagnostic.rule));
  }
  return {};
}

Result<void> SarifEmitter::finish(const RunTotals& totals) {
  for (const UnstableFile& file : totals.unstable) {
    if (log_.back() != '[') log_ += ',';
    append_sarif_unstable_result(log_, file);
  }
  if (!totals.unstable.empty()) rule_ids_.insert(kUnstableRuleId);
  log_ += "],\"tool\":{\"driver\":{\"name\":\"velin\",\"rules\":[";
  bool first = true;
  for (std::string_view id : rule_ids_) {
    if (!first) log_ += ',';
    first = false;
    log_ += "{\"id\":";
    append_json_string(log_, id);
    log_ += '}';
  }
  log_ += "],\"version\":";
  append_json_string(log_, kVersion);
  log_ += "}}}],\"version\":\"2.1.0\"}\n";
  return sink_(log_);
}

}  // namespace velin::report
