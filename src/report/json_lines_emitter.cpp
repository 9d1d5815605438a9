#include "report/json_lines_emitter.h"

#include <fmt/format.h>

#include "report/position.h"
#include "support/utf8.h"
#include "support/version.h"

namespace velin::report {
namespace {

void append_location(std::string& out, std::string_view name, const LineColumn& at) {
  fmt::format_to(std::back_inserter(out), "\"{}\":{{\"column\":{},\"row\":{}}}", name, at.column, at.row);
}

void append_diagnostic(std::string& out, const ReportItem& item, const diagnostics::Diagnostic& diagnostic) {
  const source::SourceFile& source = *item.source;
  SpanPosition at = line_column_of_offset(source, diagnostic.range, item.notebook_index);
  out += "{\"kind\":\"diagnostic\",";
  if (at.cell != 0) fmt::format_to(std::back_inserter(out), "\"cell\":{},", at.cell);
  out += "\"code\":";
  append_json_string(out, rules::rule_id_text(diagnostic.rule));
  out += ',';
  append_location(out, "end_location", at.end);
  out += ",\"filename\":";
  append_json_string(out, source.name);
  out += ",\"fix\":";
  if (!diagnostic.fix) {
    out += "null";
  } else {
    out += "{\"applicability\":";
    append_json_string(out, diagnostics::applicability_word(diagnostic.fix->applicability));
    out += ",\"edits\":[";
    bool first = true;
    for (const diagnostics::Edit& edit : diagnostic.fix->edits) {
      if (!first) out += ',';
      first = false;
      SpanPosition edit_at = line_column_of_offset(source, edit.range, item.notebook_index);
      out += "{\"before\":";
      append_json_string(
          out, std::string_view(source.text).substr(edit.range.start, edit.range.end - edit.range.start));
      out += ",\"content\":";
      append_json_string(out, edit.content_text());
      out += ',';
      append_location(out, "end_location", edit_at.end);
      out += ',';
      append_location(out, "location", edit_at.start);
      out += '}';
    }
    out += "]}";
  }
  out += ',';
  append_location(out, "location", at.start);
  out += ",\"message\":";
  append_json_string(out, diagnostic.message);
  out += "}\n";
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  size_t plain_start = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // Well-formed UTF-8 goes out as it is; a byte outside it (a file name need not be UTF-8)
      // is percent-encoded, as the SARIF report's file URIs have it, so that the line stays JSON.
      if (size_t length = utf8_sequence_length(text, at)) {
        at += length - 1;
        continue;
      }
      out.append(text.data() + plain_start, at - plain_start);
      plain_start = at + 1;
      fmt::format_to(std::back_inserter(out), "%{:02X}", static_cast<unsigned>(byte));
      continue;
    }
    if (c != '"' && c != '\\' && byte >= 0x20) continue;
    out.append(text.data() + plain_start, at - plain_start);
    plain_start = at + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        fmt::format_to(std::back_inserter(out), "\\u{:04x}",
                       static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
  }
  out.append(text.data() + plain_start, text.size() - plain_start);
  out += '"';
}

Result<void> JsonLinesEmitter::emit_item(const ReportItem& item) {
  return write_in_chunks(sink_, item, append_diagnostic);
}

Result<void> JsonLinesEmitter::finish(const RunTotals& totals) {
  std::string out = fmt::format(
      "{{\"kind\":\"summary\",\"diagnostics_total\":{},\"files_changed\":{},\"files_visited\":{},"
      "\"files_with_diagnostics\":{},\"lint_total\":{},\"velin_version\":",
      totals.diagnostics_total, totals.files_changed, totals.files_visited, totals.files_with_diagnostics,
      totals.lint_total);
  append_json_string(out, kVersion);
  out += ",\"rules_fired\":{";
  bool first = true;
  for (const auto& [id, count] : totals.rules_fired) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, id);
    fmt::format_to(std::back_inserter(out), ":{}", count);
  }
  out += "},\"schema_version\":1";
  if (!totals.unstable.empty()) {
    out += ",\"unstable\":[";
    for (size_t i = 0; i < totals.unstable.size(); ++i) {
      if (i > 0) out += ',';
      out += "{\"file\":";
      append_json_string(out, totals.unstable[i].name);
      out += ",\"rules\":[";
      for (size_t r = 0; r < totals.unstable[i].rules.size(); ++r) {
        if (r > 0) out += ',';
        append_json_string(out, rules::rule_id_text(totals.unstable[i].rules[r]));
      }
      out += "]}";
    }
    out += ']';
  }
  out += "}\n";
  return sink_(out);
}

}  // namespace velin::report
