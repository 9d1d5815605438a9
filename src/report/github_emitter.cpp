#include "report/github_emitter.h"

#include <fmt/format.h>

#include "report/position.h"

namespace velin::report {

// Literal pieces are appended as views of known size, not as C strings measured on every call.
using namespace std::string_view_literals;
namespace {

void append_workflow_escaped(std::string& out, std::string_view text, bool property) {
  // The text between the bytes that are escaped is copied in runs.
  out.reserve(out.size() + text.size());
  size_t run = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    std::string_view escaped;
    switch (text[at]) {
      case '%': escaped = "%25"; break;
      case '\r': escaped = "%0D"; break;
      case '\n': escaped = "%0A"; break;
      case ':': escaped = property ? "%3A" : ""; break;
      case ',': escaped = property ? "%2C" : ""; break;
      default: break;
    }
    if (escaped.empty()) continue;
    out.append(text.data() + run, at - run);
    out += escaped;
    run = at + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

void append_workflow_number(std::string& out, uint64_t n) {
  fmt::format_int digits(n);
  out.append(digits.data(), digits.size());
}

void append_annotation(std::string& out, const ReportItem& item, const diagnostics::Diagnostic& diagnostic,
                       PositionFinder& position_of) {
  SpanPosition at = position_of(diagnostic.range, item.notebook_index);
  out += "::warning file="sv;
  append_workflow_property(out, item.source->name);
  out += ",line="sv;
  append_workflow_number(out, at.start.row);
  out += ",col="sv;
  append_workflow_number(out, at.start.column);
  if (at.start.row == at.end.row) {
    out += ",endLine="sv;
    append_workflow_number(out, at.end.row);
    out += ",endColumn="sv;
    append_workflow_number(out, at.end.column);
  }
  out += "::"sv;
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
  PositionFinder position_of(*item.source);
  return write_in_chunks(
      sink_, item, [&](std::string& out, const ReportItem& in, const diagnostics::Diagnostic& diagnostic) {
        append_annotation(out, in, diagnostic, position_of);
      });
}

Result<void> GithubEmitter::finish(const RunTotals& totals) {
  std::string out;
  for (const UnstableFile& file : totals.unstable) {
    out += "::warning file="sv;
    append_workflow_property(out, file.name);
    out += "::"sv;
    append_workflow_message(out, unstable_output_message(file.rules));
    out += '\n';
  }
  if (out.empty()) return {};
  return sink_(out);
}

}  // namespace velin::report
