/*
 * Feeds single-item reports to a `GithubEmitter` and compares the workflow commands it writes.
 * Most tests go through `annotations`, which joins the bytes of all sink calls, so the split into
 * writes is invisible there; the last test records the writes themselves. The escape functions are
 * also called directly, with the same text as a property and as a message.
 */
#include "report/github_emitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velin::report {
namespace {

using diagnostics::Diagnostic;

// Owns what a `ReportItem` only points at, so a `File` must outlive the item made from it.
struct File {
  source::SourceFile source;
  std::optional<outcome::NotebookIndex> index;
};

File file(std::string name, std::string text, std::optional<outcome::NotebookIndex> index = std::nullopt) {
  File f{source::SourceFile{.name = std::move(name), .text = std::move(text)}, std::move(index)};
  f.source.line_index = source::LineIndex::build(f.source.text);
  return f;
}

Diagnostic finding(uint32_t start, uint32_t end, std::string message) {
  return Diagnostic{.message = std::move(message),
                    .rule = rules::RuleId::kStepNarration,
                    .range = syntax::TextRange(start, end),
                    .severity = diagnostics::Severity::kLint};
}

std::string annotations(const File& f, std::vector<Diagnostic> found, const RunTotals& totals = {}) {
  std::string written;
  GithubEmitter emitter([&](std::string_view bytes) -> Result<void> {
    written += bytes;
    return {};
  });
  // The item borrows `found` and `f`, which both live until this function returns.
  ReportItem item{.diagnostics = found, .source = &f.source, .notebook_index = f.index ? &*f.index : nullptr};
  EXPECT_TRUE(emit_report(emitter, std::span(&item, 1), totals).ok());
  return written;
}

TEST(GithubEmitter, Annotations) {
  struct Case {
    const char* name;
    File file;
    Diagnostic diagnostic;
    const char* expected;
  };
  // Row 3 starts at byte 12, so the range 12 to 15 ends at column 4 of the same row. The range 12
  // to 25 runs on to the end of the text, and the annotation then leaves out both end fields.
  const std::string five_lines = "a = 1\nb = 2\nc = (\n  3,\n)\n";
  const Case cases[] = {
      {"one line gives its end", file("src/a.py", five_lines), finding(12, 15, "narrates"),
       "::warning file=src/a.py,line=3,col=1,endLine=3,endColumn=4::narrates\n"},
      {"lines 3 to 5 give no end", file("src/a.py", five_lines), finding(12, 25, "spans"),
       "::warning file=src/a.py,line=3,col=1::spans\n"},
      {"a property's , : % escaped", file("a,b:c%.py", "x\n"), finding(0, 1, "m"),
       "::warning file=a%2Cb%3Ac%25.py,line=1,col=1,endLine=1,endColumn=2::m\n"},
      {"a message's line breaks and % escaped, , and : kept", file("a.py", "x\n"), finding(0, 1, "50%, a:\nb\r\n"),
       "::warning file=a.py,line=1,col=1,endLine=1,endColumn=2::50%25, a:%0Ab%0D%0A\n"},
      {"a notebook finding names its cell", file("n.ipynb", "a\nb\nc\n", outcome::NotebookIndex{{1, 1}, {3, 2}}),
       finding(4, 5, "m"), "::warning file=n.ipynb,line=1,col=1,endLine=1,endColumn=2::cell 2: m\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(annotations(c.file, {c.diagnostic}), c.expected);
  }
}

// The text between escaped bytes is copied in runs: escapes at either end, next to each other
// or alone come out as they would one byte at a time.
TEST(GithubEmitter, EscapesAtTheEndsAndSideBySide) {
  // In the long mixed case the escapes at 14 and 15 close the first block, those at 16 and 17 open
  // the second, and those at 34 and 35 fall to the byte loop, which starts at 32.
  const struct {
    std::string_view text;
    std::string_view property;
    std::string_view message;
  } cases[] = {
      {"", "", ""},
      {"%", "%25", "%25"},
      {":,", "%3A%2C", ":,"},
      {"%a%", "%25a%25", "%25a%25"},
      {"\r\n%:,", "%0D%0A%25%3A%2C", "%0D%0A%25:,"},
      {"a:b,c", "a%3Ab%2Cc", "a:b,c"},
      {"plain text", "plain text", "plain text"},
      // Past sixteen bytes, escapes in a block, across its edge and among the last few bytes.
      {"0123456789abcd%:\n,0123456789abcdef%,", "0123456789abcd%25%3A%0A%2C0123456789abcdef%25%2C",
       "0123456789abcd%25:%0A,0123456789abcdef%25,"},
      {"%0123456789abcdef0123456789abcdef:", "%250123456789abcdef0123456789abcdef%3A",
       "%250123456789abcdef0123456789abcdef:"},
  };
  for (const auto& c : cases) {
    std::string property = "p";
    append_workflow_property(property, c.text);
    EXPECT_EQ(property, "p" + std::string(c.property)) << c.text;
    std::string message = "m";
    append_workflow_message(message, c.text);
    EXPECT_EQ(message, "m" + std::string(c.message)) << c.text;
  }
}

TEST(GithubEmitter, UnstableFilesFollowTheFindings) {
  RunTotals totals;
  // The comma in the file name is escaped because it is a property, while the one between the rule
  // ids stays because it is in the message.
  totals.unstable = {{"u,1.py", {rules::RuleId::kAlignComments, rules::RuleId::kReflowCalls}}};
  EXPECT_EQ(annotations(file("a.py", "x\n"), {finding(0, 1, "m")}, totals),
            "::warning file=a.py,line=1,col=1,endLine=1,endColumn=2::m\n"
            "::warning file=u%2C1.py::velin produced output a second run would change (align-comments, reflow-calls)\n");
}

TEST(GithubEmitter, ALargeItemIsWrittenInChunksAndStopsAtAFailedWrite) {
  File f = file("a.py", "x\n");
  // One annotation is 157 bytes, so a chunk passes 65536 bytes after 418 of them, at 65626. The
  // 2000 findings thus make four such writes and a last one of 328 annotations.
  std::vector<Diagnostic> found(2000, finding(0, 1, std::string(100, 'm')));
  ReportItem item{.diagnostics = found, .source = &f.source};
  std::vector<size_t> writes;
  std::string written;
  GithubEmitter emitter([&](std::string_view bytes) -> Result<void> {
    writes.push_back(bytes.size());
    written += bytes;
    return {};
  });
  ASSERT_TRUE(emitter.emit_item(item).ok());
  std::string line = annotations(f, {found.front()});
  EXPECT_EQ(written.size(), line.size() * found.size());
  EXPECT_GT(writes.size(), 1u);
  // The size is tested after each annotation, so a write exceeds the chunk size by less than one
  // line.
  for (size_t size : writes) EXPECT_LT(size, kReportChunkBytes + line.size());

  int calls = 0;
  GithubEmitter failing([&](std::string_view) -> Result<void> {
    ++calls;
    return Error::io(std::make_error_code(std::errc::broken_pipe));
  });
  // With several writes due, a single call shows that the loop ends at the first error.
  EXPECT_FALSE(failing.emit_item(item).ok());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace velin::report
