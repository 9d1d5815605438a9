/*
 * Runs sample outcomes through `report_items` and `emit_report` into text and JSON Lines emitters
 * whose sinks are lambdas, and compares the captured bytes with the expected reports. Tests keep
 * their outcomes in a local for as long as the report runs, because the items only point into
 * them. The JSON string tests also call `append_json_string` directly, to cover bytes that are not
 * UTF-8 and escapes at many offsets of the sixteen-byte scan.
 */
#include "report/emitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "report/json_lines_emitter.h"
#include "report/text_emitter.h"

namespace velin::report {
namespace {

using diagnostics::Diagnostic;
using outcome::FileOutcome;

FileOutcome processed(std::string name, std::string text, std::vector<Diagnostic> found) {
  auto file = std::make_shared<source::SourceFile>();
  file->name = std::move(name);
  file->text = std::move(text);
  // The index has to be built from `file->text`, since the `text` parameter has been moved from by
  // now.
  file->line_index = source::LineIndex::build(file->text);
  return outcome::Processed{.diagnostics = std::move(found), .source = std::move(file)};
}

// `start` and `end` are byte offsets into the text, with `end` just past the last byte, not rows
// or columns.
Diagnostic lint_at(uint32_t start, uint32_t end, std::string message) {
  return Diagnostic{.message = std::move(message),
                    .rule = rules::RuleId::kStepNarration,
                    .range = syntax::TextRange(start, end),
                    .severity = diagnostics::Severity::kLint};
}

std::vector<FileOutcome> sample_run() {
  std::vector<FileOutcome> outcomes;
  // The first line takes bytes 0 to 5 and "é" takes bytes 8 and 9, so "STEP" is the range 11 to
  // 15. In characters it starts at column 5 of row 2 and ends before column 9, which the expected
  // reports below rely on.
  outcomes.push_back(processed("a.py", "x = 1\n# é STEP one\n", {lint_at(11, 15, "narrates a step")}));
  // The failure sits between processed files, so a test sees whether the items after it keep their
  // order.
  outcomes.push_back(outcome::Failed{outcome::ExitStatus::kParseError});
  outcomes.push_back(processed("b.py", "y = 2\n", {}));
  outcomes.push_back(processed("c.py", "z = 3\n", {lint_at(0, 1, "first"), lint_at(4, 5, "second")}));
  return outcomes;
}

TEST(Report, ItemsLeaveFailuresOut) {
  std::vector<FileOutcome> outcomes = sample_run();
  std::vector<ReportItem> items = report_items(outcomes);
  // Three of the four outcomes remain. b.py is among them although it has no findings: only
  // failures are dropped, not files with nothing to report.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].source->name, "a.py");
  EXPECT_EQ(items[1].source->name, "b.py");
  EXPECT_EQ(items[2].diagnostics.size(), 2u);
  EXPECT_EQ(items[2].notebook_index, nullptr);
}

TEST(Report, TextEmitterWritesEachItemToItsSink) {
  std::vector<FileOutcome> outcomes = sample_run();
  // Each sink call becomes its own entry, so the comparison checks how the bytes are split as well
  // as what they are. a.py gives one entry, b.py none, and c.py one entry holding both of its
  // findings.
  std::vector<std::string> writes;
  TextEmitter emitter([&](std::string_view bytes) -> Result<void> {
    writes.emplace_back(bytes);
    return {};
  });
  ASSERT_TRUE(emit_report(emitter, report_items(outcomes), RunTotals{}).ok());
  // One write per item with findings; the column counts characters ("é" is two bytes).
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "warning: narrates a step\n --> a.py:2:5\n  |\n1 | x = 1\n2 | # \xC3\xA9 STEP one\n"
                        "  |     ^^^^ step-narration\n  |\n\n",
                        "warning: first\n --> c.py:1:1\n  |\n1 | z = 3\n  | ^ step-narration\n  |\n\n"
                        "warning: second\n --> c.py:1:5\n  |\n1 | z = 3\n  |     ^ step-narration\n  |\n\n",
                    }));
}

TEST(Report, SinkFailureEndsTheReport) {
  std::vector<FileOutcome> outcomes = sample_run();
  // Two items of the sample have findings, so a report that went on after the error would call the
  // sink more than once.
  int calls = 0;
  TextEmitter emitter([&](std::string_view) -> Result<void> {
    ++calls;
    return Error::io(std::make_error_code(std::errc::broken_pipe));
  });
  Result<void> written = emit_report(emitter, report_items(outcomes), RunTotals{});
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().is_broken_pipe());
  EXPECT_EQ(calls, 1);
}

TEST(Report, JsonLinesRecords) {
  std::vector<FileOutcome> outcomes = sample_run();
  // The record holds something to escape in several places: a quote and a line break in the
  // message, a backslash in the file name, and a lone byte in the text that the edit replaces.
  Diagnostic fixed = lint_at(0, 1, "say \"x\"\n");
  fixed.rule = rules::RuleId::kReflowCalls;
  fixed.fix = diagnostics::DiagnosticFix{.edits = {diagnostics::Edit::replacement(syntax::TextRange(0, 1), "w")},
                                         .applicability = diagnostics::Applicability::kDisplayOnly};
  outcomes.push_back(processed("d\\.py", "\xEF\xBB\xBFz = 3\n", {fixed}));
  std::string written;
  JsonLinesEmitter json([&](std::string_view bytes) -> Result<void> {
    written += bytes;
    return {};
  });
  RunTotals totals;
  // These totals are set by hand, not counted from the outcomes. The summary therefore shows that
  // the emitter prints what it is given: `lint_total` stays 0 though the run holds lint findings.
  totals.diagnostics_total = 4;
  totals.files_visited = 4;
  // The keys are views, so they need text that outlives the map; string literals do.
  totals.rules_fired = {{"reflow-calls", 1}, {"step-narration", 3}};
  totals.unstable.push_back(UnstableFile{"a.py", {rules::RuleId::kReflowCalls}});
  ASSERT_TRUE(emit_report(json, report_items(outcomes), totals).ok());
  EXPECT_EQ(written,
            "{\"kind\":\"diagnostic\",\"code\":\"step-narration\",\"end_location\":{\"column\":9,\"row\":2},"
            "\"filename\":\"a.py\",\"fix\":null,\"location\":{\"column\":5,\"row\":2},\"message\":\"narrates a step\"}\n"
            "{\"kind\":\"diagnostic\",\"code\":\"step-narration\",\"end_location\":{\"column\":2,\"row\":1},"
            "\"filename\":\"c.py\",\"fix\":null,\"location\":{\"column\":1,\"row\":1},\"message\":\"first\"}\n"
            "{\"kind\":\"diagnostic\",\"code\":\"step-narration\",\"end_location\":{\"column\":6,\"row\":1},"
            "\"filename\":\"c.py\",\"fix\":null,\"location\":{\"column\":5,\"row\":1},\"message\":\"second\"}\n"
            // The byte-order mark is not counted on row 1; the range (0, 1) is the mark's first byte,
            // which is no UTF-8 on its own and is written percent-encoded.
            "{\"kind\":\"diagnostic\",\"code\":\"reflow-calls\",\"end_location\":{\"column\":1,\"row\":1},"
            "\"filename\":\"d\\\\.py\",\"fix\":{\"applicability\":\"displayonly\",\"edits\":[{\"before\":\"%EF\","
            "\"content\":\"w\",\"end_location\":{\"column\":1,\"row\":1},\"location\":{\"column\":1,\"row\":1}}]},"
            "\"location\":{\"column\":1,\"row\":1},\"message\":\"say \\\"x\\\"\\n\"}\n"
            "{\"kind\":\"summary\",\"diagnostics_total\":4,\"files_changed\":0,\"files_visited\":4,"
            "\"files_with_diagnostics\":0,\"lint_total\":0,\"velin_version\":\"0.10.1\","
            "\"rules_fired\":{\"reflow-calls\":1,\"step-narration\":3},\"schema_version\":1,"
            "\"unstable\":[{\"file\":\"a.py\",\"rules\":[\"reflow-calls\"]}]}\n");
}

// A file name need not be UTF-8; the record stays JSON: every byte outside well-formed UTF-8 is
// percent-encoded, as in the SARIF report's file URIs, and the rest is written as it is.
TEST(Report, JsonStringsOfBytesThatAreNotUtf8) {
  // A hex escape in a literal takes in each hex digit that follows it, so a case whose next letter
  // is a to f needs the literal split in two. The views are made from C strings and would end at a
  // NUL byte.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"bad\xff\xfename.py", "\"bad%FF%FEname.py\""},
      {"caf\xc3\xa9.py", "\"caf\xc3\xa9.py\""},                  // well-formed: as it is
      {"caf\xc3.py", "\"caf%C3.py\""},                             // a cut sequence
      {"\xed\xa0\x80.py", "\"%ED%A0%80.py\""},                     // an encoded surrogate
      {"100%.py", "\"100%.py\""},                                   // a percent sign of a UTF-8 name
      {"q\"\\\x01\xff", "\"q\\\"\\\\\\u0001%FF\""},
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, json) << text;
  }
  // The same name goes through a whole record here, to show that the file name field takes the
  // path checked above.
  std::vector<FileOutcome> outcomes;
  outcomes.push_back(processed("bad\xff\xfename.py", "x = 1\n", {lint_at(0, 1, "m")}));
  std::string written;
  JsonLinesEmitter json([&](std::string_view bytes) -> Result<void> {
    written += bytes;
    return {};
  });
  ASSERT_TRUE(emit_report(json, report_items(outcomes), RunTotals{}).ok());
  EXPECT_NE(written.find("\"filename\":\"bad%FF%FEname.py\""), std::string::npos) << written;
}

// Strings are scanned sixteen bytes at a time: each byte that is escaped or checked comes out
// the same wherever it lies, at the start, across a block's edge or among the last few bytes.
TEST(Report, JsonStringsEscapeAtEveryPlace) {
  const std::pair<std::string_view, std::string_view> bytes[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\r", "\\r"},
      {"\t", "\\t"},
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {"\x7f", "\x7f"},
      {"~", "~"},
      {" ", " "},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xff", "%FF"},
      {"\xC3", "%C3"},
  };
  for (const auto& [raw, escaped] : bytes) {
    // The lengths reach each way of scanning: texts under sixteen bytes go byte by byte, longer
    // ones in blocks, and a remainder through a window that overlaps the block before it. With 41
    // plain bytes, two blocks cover 0 to 31 and the window covers 25 to 40, of which 25 to 31 are
    // masked out.
    for (size_t size = 0; size <= 40; ++size) {
      for (size_t at = 0; at <= size; ++at) {
        // Different letters on each side show up text that is copied twice or out of order. A 'b'
        // cannot continue a UTF-8 sequence, so the lone 0xC3 stays malformed in the middle as well
        // as at the end.
        std::string text = std::string(at, 'a') + std::string(raw) + std::string(size - at, 'b');
        // The string starts out non-empty, so the check also shows that earlier content is kept.
        std::string out = "x";
        append_json_string(out, text);
        EXPECT_EQ(out,
                  "x\"" + std::string(at, 'a') + std::string(escaped) + std::string(size - at, 'b') + "\"")
            << escaped << " at " << at << " of " << size;
      }
    }
  }
}

}  // namespace
}  // namespace velin::report
