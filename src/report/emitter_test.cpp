#include "report/emitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "report/github_emitter.h"
#include "report/json_lines_emitter.h"
#include "report/sarif_emitter.h"
#include "report/text_emitter.h"

namespace velin::report {
namespace {

using diagnostics::Diagnostic;
using outcome::FileOutcome;

FileOutcome processed(std::string name, std::string text, std::vector<Diagnostic> found) {
  auto file = std::make_shared<source::SourceFile>();
  file->name = std::move(name);
  file->text = std::move(text);
  file->line_index = source::LineIndex::build(file->text);
  return outcome::Processed{.diagnostics = std::move(found), .source = std::move(file)};
}

Diagnostic lint_at(uint32_t start, uint32_t end, std::string message) {
  return Diagnostic{.message = std::move(message),
                    .rule = rules::RuleId::kStepNarration,
                    .range = syntax::TextRange(start, end),
                    .severity = diagnostics::Severity::kLint};
}

std::vector<FileOutcome> sample_run() {
  std::vector<FileOutcome> outcomes;
  outcomes.push_back(processed("a.py", "x = 1\n# é STEP one\n", {lint_at(11, 15, "narrates a step")}));
  outcomes.push_back(outcome::Failed{outcome::ExitStatus::kParseError});
  outcomes.push_back(processed("b.py", "y = 2\n", {}));
  outcomes.push_back(processed("c.py", "z = 3\n", {lint_at(0, 1, "first"), lint_at(4, 5, "second")}));
  return outcomes;
}

TEST(Report, ItemsLeaveFailuresOut) {
  std::vector<FileOutcome> outcomes = sample_run();
  std::vector<ReportItem> items = report_items(outcomes);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].source->name, "a.py");
  EXPECT_EQ(items[1].source->name, "b.py");
  EXPECT_EQ(items[2].diagnostics.size(), 2u);
  EXPECT_EQ(items[2].notebook_index, nullptr);
}

TEST(Report, TextEmitterWritesEachItemToItsSink) {
  std::vector<FileOutcome> outcomes = sample_run();
  std::vector<std::string> writes;
  TextEmitter emitter([&](std::string_view bytes) -> Result<void> {
    writes.emplace_back(bytes);
    return {};
  });
  ASSERT_TRUE(emit_report(emitter, report_items(outcomes), RunTotals{}).ok());
  // One write per item with findings; the column counts characters ("é" is two bytes).
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "warning: narrates a step\n --> a.py:2:5\n\n",
                        "warning: first\n --> c.py:1:1\n\nwarning: second\n --> c.py:1:5\n\n",
                    }));
}

TEST(Report, SinkFailureEndsTheReport) {
  std::vector<FileOutcome> outcomes = sample_run();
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

TEST(Report, UnbuiltFormatsFailBeforeWriting) {
  std::vector<FileOutcome> outcomes = sample_run();
  std::string written;
  ReportSink sink = [&](std::string_view bytes) -> Result<void> {
    written += bytes;
    return {};
  };
  JsonLinesEmitter json(sink);
  GithubEmitter github(sink);
  SarifEmitter sarif(sink);
  const std::pair<Emitter*, std::string_view> cases[] = {{&json, "json"}, {&github, "github"}, {&sarif, "sarif"}};
  for (auto [emitter, name] : cases) {
    SCOPED_TRACE(name);
    Result<void> result = emit_report(*emitter, report_items(outcomes), RunTotals{});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "`--output-format " + std::string(name) + "` is not built yet");
    EXPECT_EQ(written, "");
  }
}

}  // namespace
}  // namespace velin::report
