#include "report/github_emitter.h"

#include <fmt/format.h>

#include "report/position.h"

namespace velin::report {
namespace {

void append_workflow_escaped(std::string& out, std::string_view text, bool property) {
  for (char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      case ':': out += property ? "%3A" : ":"; break;
      case ',': out += property ? "%2C" : ","; break;
      default: out += c;
    }
  }
}

void append_annotation(std::string& out, const ReportItem& item, const diagnostics::Diagnostic& diagnostic) {
  SpanPosition at = line_column_of_offset(*item.source, diagnostic.range, item.notebook_index);
  out += "::warning file=";
  append_workflow_property(out, item.source->name);
  fmt::format_to(std::back_inserter(out), ",line={},col={}", at.start.row, at.start.column);
  if (at.start.row == at.end.row)
    fmt::format_to(std::back_inserter(out), ",endLine={},endColumn={}", at.end.row, at.end.column);
  out += "::";
  if (at.cell == 0) {
    append_workflow_message(out, diagnostic.message);
  } else {
    append_workflow_message(out, message_with_cell(diagnostic.message, at.cell));
  }
  out += '\n';
}

}  // namespace

void append_workflow_message(std::string& out, std::string_view text) {
  append_workflow_escaped(out, text, false);
}

void append_workflow_property(std::string& out, std::string_view text) {
  append_workflow_escaped(out, text, true);
}

Result<void> GithubEmitter::emit_item(const ReportItem& item) {
  return write_in_chunks(sink_, item, append_annotation);
}

Result<void> GithubEmitter::finish(const RunTotals& totals) {
  std::string out;
  for (const UnstableFile& file : totals.unstable) {
    out += "::warning file=";
    append_workflow_property(out, file.name);
    out += "::";
    append_workflow_message(out, unstable_output_message(file.rules));
    out += '\n';
  }
  if (out.empty()) return {};
  return sink_(out);
}

}  // namespace velin::report
