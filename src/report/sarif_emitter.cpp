/*
 * Builds the log as one growing string, with no JSON tree in between. Each item's findings are
 * appended to the open results array while their rule ids collect in a sorted set. `finish` adds
 * the unstable files, closes the array, writes the rule list from the set and hands the text to
 * the sink. It must therefore come once, after the last item: it leaves the closed log in place
 * and does not start a new one.
 */
#include "report/sarif_emitter.h"

#include "report/json_lines_emitter.h"
#include "report/percent_encoding.h"
#include "report/position.h"
#include "support/version.h"

namespace velin::report {

// Literal pieces are appended as views of known size, not as C strings measured on every call.
using namespace std::string_view_literals;
namespace {

constexpr std::string_view kUnstableRuleId = "unstable-output";
// A generous size of one finding result without its URIs, so that the log grows once per item.
constexpr size_t kResultBytes = 512;

// The end is the position of the range's end offset, one past its last character: a range over the
// first character alone has startColumn 1 and endColumn 2.
void append_region(std::string& out, const SpanPosition& at) {
  out += "{\"endColumn\":"sv;
  append_number(out, at.end.column);
  out += ",\"endLine\":"sv;
  append_number(out, at.end.row);
  out += ",\"startColumn\":"sv;
  append_number(out, at.start.column);
  out += ",\"startLine\":"sv;
  append_number(out, at.start.row);
  out += '}';
}

// `uri` must be percent-encoded already; only the JSON quoting is done here.
void append_artifact_location(std::string& out, std::string_view uri) {
  out += "{\"uri\":"sv;
  append_json_string(out, uri);
  out += '}';
}

void append_message(std::string& out, std::string_view text) {
  out += "{\"text\":"sv;
  append_json_string(out, text);
  out += '}';
}

// The fix as one artifact change of the file; deleted regions count rows over the whole text,
// notebooks included.
void append_fixes(std::string& out, const diagnostics::DiagnosticFix& fix, std::string_view uri,
                  PositionFinder& position_of) {
  out += "[{\"artifactChanges\":[{\"artifactLocation\":"sv;
  append_artifact_location(out, uri);
  out += ",\"replacements\":["sv;
  bool first = true;
  for (const diagnostics::Edit& edit : fix.edits) {
    if (!first) out += ',';
    first = false;
    out += "{\"deletedRegion\":"sv;
    // An insertion has an empty range, so its region starts and ends at one position; a deletion
    // has a region and an empty text.
    append_region(out, position_of(edit.range, nullptr));
    out += ",\"insertedContent\":"sv;
    append_message(out, edit.content_text());
    out += '}';
  }
  // Closes, from the inside out, the replacements, the artifact change, the list of changes, the
  // fix and the list of fixes.
  out += "]}]}]"sv;
}

// One finding's result, its positions found by `position_of`, which looks up `item`'s file.
void append_finding_result(std::string& out, const ReportItem& item,
                           const diagnostics::Diagnostic& diagnostic, std::string_view uri,
                           PositionFinder& position_of) {
  SpanPosition at = position_of(diagnostic.range, item.notebook_index);
  out += '{';
  // Fixes come first to keep the members alphabetical; without a fix the member goes together with
  // its comma.
  if (diagnostic.fix) {
    out += "\"fixes\":"sv;
    append_fixes(out, *diagnostic.fix, uri, position_of);
    out += ',';
  }
  out += "\"level\":\"warning\",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":"sv;
  append_artifact_location(out, uri);
  out += ",\"region\":"sv;
  append_region(out, at);
  out += "}}],\"message\":"sv;
  // For cell 0 `message_with_cell` would return the same text, but as a fresh copy.
  if (at.cell == 0) {
    append_message(out, diagnostic.message);
  } else {
    append_message(out, message_with_cell(diagnostic.message, at.cell));
  }
  out += ",\"ruleId\":"sv;
  append_json_string(out, rules::rule_id_text(diagnostic.rule));
  out += '}';
}

}  // namespace

// Works outside an emitter, with a finder for this one call. The caller writes the commas between
// results and keeps track of the rule id.
void append_sarif_finding_result(std::string& out, const ReportItem& item,
                                 const diagnostics::Diagnostic& diagnostic, std::string_view uri) {
  PositionFinder position_of(*item.source);
  append_finding_result(out, item, diagnostic, uri, position_of);
}

void append_sarif_unstable_result(std::string& out, const UnstableFile& file) {
  out += "{\"level\":\"error\",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":"sv;
  append_artifact_location(out, path_to_file_uri(file.name));
  out += "}}],\"message\":"sv;
  append_message(out, unstable_output_message(file.rules));
  out += ",\"ruleId\":"sv;
  append_json_string(out, kUnstableRuleId);
  out += '}';
}

Result<void> SarifEmitter::emit_item(const ReportItem& item) {
  // Returns before `source` is read, and leaves the log and the rule ids untouched.
  if (item.diagnostics.empty()) return {};
  // Encoded once for all findings of the item. The reservation below counts it twice per finding,
  // for the location and for a fix: 100 findings with a 20-byte URI reserve 100 * (512 + 40) =
  // 55,200 more bytes.
  std::string uri = path_to_file_uri(item.source->name);
  PositionFinder position_of(*item.source);
  // One growth for the item: a large log copied on every doubling costs more than writing it.
  log_.reserve(log_.size() + item.diagnostics.size() * (kResultBytes + uri.size() * 2));
  for (const diagnostics::Diagnostic& diagnostic : item.diagnostics) {
    // A result ends in "}", so a "[" at the end means that the array is still empty. This holds
    // across items and again in `finish`, with no flag to keep.
    if (log_.back() != '[') log_ += ',';
    append_finding_result(log_, item, diagnostic, uri, position_of);
    rule_ids_.insert(rules::rule_id_text(diagnostic.rule));
  }
  return {};
}

Result<void> SarifEmitter::finish(const RunTotals& totals) {
  for (const UnstableFile& file : totals.unstable) {
    if (log_.back() != '[') log_ += ',';
    append_sarif_unstable_result(log_, file);
  }
  // One insertion serves all unstable files; without the check a run with none would list the rule
  // too.
  if (!totals.unstable.empty()) rule_ids_.insert(kUnstableRuleId);
  log_ += "],\"tool\":{\"driver\":{\"name\":\"velin\",\"rules\":["sv;
  bool first = true;
  for (std::string_view id : rule_ids_) {
    if (!first) log_ += ',';
    first = false;
    log_ += "{\"id\":"sv;
    append_json_string(log_, id);
    log_ += '}';
  }
  log_ += "],\"version\":"sv;
  append_json_string(log_, kVersion);
  // Closes the driver, the tool, the run and the list of runs before the log's own version, which
  // is the SARIF version and not the tool's.
  log_ += "}}}],\"version\":\"2.1.0\"}\n"sv;
  return sink_(log_);
}

}  // namespace velin::report
