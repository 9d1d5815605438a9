/*
 * Compares whole logs and file URIs with literal text, so member order, commas and escaping are
 * all pinned down. Most tests build source files and findings in memory, run them through the
 * emitter with a sink that collects into a string, and check that string. The URI table needs no
 * emitter and calls the path function directly.
 */
#include "report/sarif_emitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/percent_encoding.h"

namespace velin::report {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Edit;

// The line index is made from the text already stored in the file, so row lookups match the
// offsets the tests use.
source::SourceFile file(std::string name, std::string text) {
  source::SourceFile f{.name = std::move(name), .text = std::move(text)};
  f.line_index = source::LineIndex::build(f.text);
  return f;
}

// Runs one fresh emitter over `items` and returns all it wrote. The sink appends, so a log sent in
// several pieces would come back joined. A failed run is reported without stopping, and what was
// written so far is still returned.
std::string sarif_log(std::span<const ReportItem> items, const RunTotals& totals = {}) {
  std::string written;
  SarifEmitter emitter([&](std::string_view bytes) -> Result<void> {
    written += bytes;
    return {};
  });
  EXPECT_TRUE(emit_report(emitter, items, totals).ok());
  return written;
}

// Each pair is a path and its expected URI. A "%" in a path is itself encoded, as "%25", so a name
// that looks encoded already is not mistaken for an escape; "é" becomes two escapes, one per byte.
TEST(PathToFileUri, EncodesWhatAUriReferenceCannotHold) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/home/a b/x.py", "file:///home/a%20b/x.py"},
      {"/srv/ok-._~!$&'()*+,;=:@/x.py", "file:///srv/ok-._~!$&'()*+,;=:@/x.py"},
      {"/tmp/\xC3\xA9#%\".py", "file:///tmp/%C3%A9%23%25%22.py"},
      {"src/x.py", "src/x.py"},
      {"<stdin>", "%3Cstdin%3E"},
      {"a b.py", "a%20b.py"},
      {"a:b.py", "a%3Ab.py"},          // not a scheme
      {"dir/a:b.py", "dir/a:b.py"},    // past the first segment a ":" is plain
  };
  for (auto [path, uri] : cases) EXPECT_EQ(path_to_file_uri(path), uri) << path;
}

// With no items and no totals the log is just its opening and its tail. The expected text contains
// the tool's version, so a change of `kVersion` needs this literal and the one in the next test
// changed as well.
TEST(SarifEmitter, CleanRun) {
  EXPECT_EQ(sarif_log({}),
            "{\"runs\":[{\"results\":[],\"tool\":{\"driver\":{\"name\":\"velin\",\"rules\":[],\"version\":\"0.10.1\"}}}],"
            "\"version\":\"2.1.0\"}\n");
}

TEST(SarifEmitter, FindingsFixesAndUnstableFiles) {
  // A notebook: cell 1 is rows 1-2, cell 2 rows 3-4. The finding's region counts rows in its cell,
  // its fix's deleted regions rows of the whole text.
  source::SourceFile notebook = file("/w/n b.ipynb", "a\nb\nx=1\ny\n");
  outcome::NotebookIndex index{{1, 1}, {3, 2}};
  // Offset 5 is the "=" of "x=1", on row 3 of the text. The first edit is an insertion before it,
  // the second deletes the "1" after it. The quotation marks in the message must come out escaped.
  Diagnostic fixed{.message = "space \"=\"",
                   .fix = diagnostics::DiagnosticFix{.edits = {Edit::replacement(syntax::TextRange(5, 5), " "),
                                                               Edit::replacement(syntax::TextRange(6, 7), "")}},
                   .rule = rules::RuleId::kReflowCalls,
                   .range = syntax::TextRange(5, 7),
                   .severity = diagnostics::Severity::kFormat};
  source::SourceFile plain = file("<stdin>", "z\n");
  Diagnostic lint{.message = "m",
                  .rule = rules::RuleId::kStepNarration,
                  .range = syntax::TextRange(0, 1),
                  .severity = diagnostics::Severity::kLint};
  std::vector<Diagnostic> notebook_found{fixed};
  std::vector<Diagnostic> plain_found{lint};
  // The items refer to the vectors, files and index above, which must stay alive until the log is
  // written. The second item has no index, so its message gets no cell prefix.
  const ReportItem items[] = {{.diagnostics = notebook_found, .source = &notebook, .notebook_index = &index},
                              {.diagnostics = plain_found, .source = &plain}};
  RunTotals totals;
  // Both rules appear in the unstable file's message, but "align-comments" has no finding of its
  // own and so gets no entry in the driver's list.
  totals.unstable = {{"u.py", {rules::RuleId::kAlignComments, rules::RuleId::kReflowCalls}}};
  EXPECT_EQ(sarif_log(items, totals),
            "{\"runs\":[{\"results\":["
            "{\"fixes\":[{\"artifactChanges\":[{\"artifactLocation\":{\"uri\":\"file:///w/n%20b.ipynb\"},\"replacements\":["
            "{\"deletedRegion\":{\"endColumn\":2,\"endLine\":3,\"startColumn\":2,\"startLine\":3},"
            "\"insertedContent\":{\"text\":\" \"}},"
            "{\"deletedRegion\":{\"endColumn\":4,\"endLine\":3,\"startColumn\":3,\"startLine\":3},"
            "\"insertedContent\":{\"text\":\"\"}}]}]}],"
            "\"level\":\"warning\",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"file:///w/n%20b.ipynb\"},"
            "\"region\":{\"endColumn\":4,\"endLine\":1,\"startColumn\":2,\"startLine\":1}}}],"
            "\"message\":{\"text\":\"cell 2: space \\\"=\\\"\"},\"ruleId\":\"reflow-calls\"},"
            "{\"level\":\"warning\",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"%3Cstdin%3E\"},"
            "\"region\":{\"endColumn\":2,\"endLine\":1,\"startColumn\":1,\"startLine\":1}}}],"
            "\"message\":{\"text\":\"m\"},\"ruleId\":\"step-narration\"},"
            "{\"level\":\"error\",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"u.py\"}}}],"
            "\"message\":{\"text\":\"velin produced output a second run would change (align-comments, reflow-calls)\"},"
            "\"ruleId\":\"unstable-output\"}],"
            "\"tool\":{\"driver\":{\"name\":\"velin\",\"rules\":[{\"id\":\"reflow-calls\"},{\"id\":\"step-narration\"},"
            "{\"id\":\"unstable-output\"}],\"version\":\"0.10.1\"}}}],\"version\":\"2.1.0\"}\n");
}

// Two files share one finding, so the same rule id is recorded twice.
TEST(SarifEmitter, OneDescriptorPerRule) {
  source::SourceFile a = file("a.py", "x\n");
  source::SourceFile b = file("b.py", "y\n");
  std::vector<Diagnostic> found{Diagnostic{.message = "m", .rule = rules::RuleId::kStepNarration,
                                           .range = syntax::TextRange(0, 1), .severity = diagnostics::Severity::kLint}};
  const ReportItem items[] = {{.diagnostics = found, .source = &a}, {.diagnostics = found, .source = &b}};
  std::string log = sarif_log(items);
  // The pattern includes the closing bracket, so a second entry for the rule would make it fail.
  // The next check shows that the second file's result is still written.
  EXPECT_NE(log.find("\"rules\":[{\"id\":\"step-narration\"}]"), std::string::npos) << log;
  EXPECT_NE(log.find("\"uri\":\"b.py\""), std::string::npos) << log;
}

}  // namespace
}  // namespace velin::report
