/*
 * Runs golden cases through the rule pipeline and reports the results to GoogleTest. A case's
 * config and selection become a pipeline, its text is parsed afresh for each pass, and the
 * rewritten texts of the format and check passes are compared before a `GoldenRun` is filled. The
 * first step that fails ends the run with its error. The hooks wrap this run for the golden
 * checker: `check_rule_cases` goes through a directory inside the calling test, while
 * `register_rule_cases` lists the files at registration and leaves checking them to one test per
 * file.
 */
#include "testing/rule_cases.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/toml_value.h"
#include "notebook/notebook.h"
#include "pipeline/passes.h"
#include "pipeline/pipeline.h"
#include "rule_registry/registry.h"
#include "source/lines.h"

namespace velin::testing {
namespace {

bool is_notebook_path(std::string_view path) { return path.ends_with(".ipynb"); }

// The ending alone decides; a path with neither ending, an empty one included, counts as plain
// Python.
source::SourceKind kind_of_path(std::string_view path) {
  if (is_notebook_path(path)) return source::SourceKind::kNotebook;
  return path.ends_with(".pyi") ? source::SourceKind::kStub : source::SourceKind::kPython;
}

Result<config::Config> case_config(const GoldenCase& c) {
  auto table = config::parse_toml(c.config);
  if (!table.ok()) return Error::message("case config does not parse: " + table.error().display());
  std::vector<std::string> unknown;
  // Unknown keys are gathered as owned strings and judged after `deserialize` returns, so its own
  // refusal is reported first. Of several unknown keys, the message names the first.
  auto read = config::Config::deserialize(*table, [&](std::string_view key) { unknown.emplace_back(key); });
  if (!read.ok()) return Error::message("case config is refused: " + read.error().display());
  if (!unknown.empty()) return Error::message("case config has an unknown key `" + unknown.front() + "`");
  return std::move(read).value();
}

// The pipeline of the case's selection: the rules named run, with their records derived from the
// configuration as written (only the named rules are switched on), so the rules they foresee are
// those a full run would have.
Result<pipeline::Pipeline> case_pipeline(const GoldenCase& c, const config::Config& config,
                                         rules::RuleFactory factory, std::string_view rule) {
  // A `select` section that is present replaces the runner's rule; the two are not merged.
  std::vector<std::string> names = c.select ? *c.select : std::vector<std::string>{std::string(rule)};
  // `default` has its special meaning as the sole entry. Beside other names it goes through
  // `parse_rule_id` like them.
  if (names == std::vector<std::string>{"default"}) return pipeline::build_pipeline(config, {}, {}, factory);
  // Two things are built side by side: `run` lists what executes, in the case's order, and
  // `working` carries the switches the records are derived from. An id has to reach both.
  config::Config working = pipeline::effective_selection(config, {}, {});
  std::vector<rules::RuleId> run;
  for (const std::string& name : names) {
    auto id = rules::parse_rule_id(name);
    if (!id.ok()) return Error::message("case selects " + id.error().display());
    working.rules.set_enabled(*id, true);
    run.push_back(*id);
  }
  return pipeline::pipeline_of_rules(working, run, factory);
}

// A notebook case's text is the notebook's JSON: the pipeline reads its code cells joined, as
// the notebook reader gives them, with their boundaries.
Result<notebook::Notebook> read_case_notebook(std::string_view text) {
  auto read = notebook::read_notebook(text);
  if (!read.ok()) return Error::message("notebook does not read: " + read.error().reason);
  return std::move(read).value();
}

Result<source::SourceContext> parse_case_text(const GoldenCase& c, std::string_view text) {
  const source::SourceKind kind = kind_of_path(c.path);
  std::string code(text);
  // Stays empty for stubs and plain Python. For a notebook, the code and the boundaries must come
  // from the same read, since the boundaries describe that joined text.
  source::CellBoundaries cells;
  if (kind == source::SourceKind::kNotebook) {
    auto read = read_case_notebook(text);
    if (!read.ok()) return read.error();
    code = std::move(read->source);
    cells.assign(read->boundaries.begin(), read->boundaries.end());
  }
  auto parsed = source::parse_source(std::move(code), c.path, kind, std::move(cells));
  if (!parsed.ok()) return Error::message("does not parse: " + parsed.error().message);
  return std::move(parsed).value();
}

// The text a format run leaves: the source itself, or for a notebook the document with the
// rewritten cells put back (unchanged cells leave the document as it came).
Result<std::string> formatted_text(const GoldenCase& c, std::string_view text, const source::SourceContext& formatted) {
  if (kind_of_path(c.path) != source::SourceKind::kNotebook) return std::string(formatted.text());
  auto read = read_case_notebook(text);
  if (!read.ok()) return read.error();
  // An untouched notebook returns its input byte for byte, so the JSON writer cannot show up as a
  // difference in the case's output.
  if (read->source == formatted.text()) return std::string(text);
  // The boundaries are those of the formatted text: a rewrite can change a cell's length and so
  // shift the cells after it.
  notebook::update_cells(*read, formatted.text(), formatted.cell_boundaries());
  return notebook::write_notebook(*read);
}

}  // namespace

std::string render_finding(const diagnostics::Diagnostic& finding, const source::SourceContext& source) {
  std::string_view text = source.text();
  uint32_t offset = finding.range.start;
  size_t line = source.line_index().line_number(offset);
  uint32_t start = source::line_start(text, offset);
  size_t column = 1;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so a character counts once however many bytes
  // it has. In `é = 1` the `=` is at byte 3: bytes 0 and 2 count, byte 1 does not, and the column
  // is 3.
  for (uint32_t i = start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return std::to_string(line) + ":" + std::to_string(column) + " " + std::string(rules::rule_id_text(finding.rule)) +
         ": " + finding.message;
}

Result<GoldenRun> run_rule_case(const GoldenCase& c, std::string_view text, rules::RuleFactory factory,
                                std::string_view rule) {
  auto config = case_config(c);
  if (!config.ok()) return config.error();
  auto pipeline = case_pipeline(c, *config, factory, rule);
  if (!pipeline.ok()) return pipeline.error();
  // Each pass takes its source context by move, so the text is parsed once per pass, with the same
  // arguments.
  auto for_format = parse_case_text(c, text);
  if (!for_format.ok()) return for_format.error();
  auto for_check = parse_case_text(c, text);
  auto formatted = pipeline::format_source(*pipeline, std::move(for_format).value());
  if (!formatted.ok()) return Error::message("format pass failed: " + formatted.error().message());
  auto checked = pipeline::check_source(*pipeline, std::move(for_check).value());
  if (!checked.ok()) return Error::message("check pass failed: " + checked.error().message());
  // Compared before any output is built, so a disagreement is reported as such and not as a
  // mismatch with the expected output.
  if (checked->source.text() != formatted->source.text()) {
    return Error::message("the check and format passes rewrite the text differently");
  }
  // Findings refer to the input; a fresh model of it gives their lines and columns.
  auto input = parse_case_text(c, text);
  auto output = formatted_text(c, text, formatted->source);
  if (!output.ok()) return output.error();
  GoldenRun run{.output = std::move(output).value(), .findings = {}};
  // The order of the findings is the check pass's own; nothing is sorted here.
  for (const diagnostics::Diagnostic& finding : checked->diagnostics) {
    run.findings.push_back(render_finding(finding, *input));
  }
  return run;
}

GoldenHooks rule_case_hooks(rules::RuleFactory factory, std::string rule) {
  GoldenHooks hooks;
  // Factory and rule are captured by value, because the hooks outlive this call and are copied
  // into the registered tests.
  hooks.run = [factory, rule](const GoldenCase& c, std::string_view text) {
    return run_rule_case(c, text, factory, rule);
  };
  // Parses without reading the config or building a pipeline, so the answer depends on the path
  // and text alone. An empty optional means the text parses.
  hooks.parse_error = [](const GoldenCase& c, std::string_view text) -> std::optional<std::string> {
    auto parsed = parse_case_text(c, text);
    if (parsed.ok()) return std::nullopt;
    return parsed.error().to_string();
  };
  return hooks;
}

void check_rule_cases(const std::filesystem::path& dir, rules::RuleFactory factory, std::string_view rule) {
  std::vector<std::filesystem::path> files = golden_case_files(dir);
  // This failure is not fatal; with no files the loop below simply has nothing to do.
  if (files.empty()) ADD_FAILURE() << "no case files below `" << dir.string() << "`";
  GoldenHooks hooks = rule_case_hooks(factory, std::string(rule));
  for (const auto& file : files) check_golden_file(file, hooks);
}

namespace {

// Owns its path and hooks, since the test object is created when the test runs, long after
// registration has returned.
class RuleCaseTest : public ::testing::Test {
 public:
  RuleCaseTest(std::filesystem::path file, GoldenHooks hooks) : file_(std::move(file)), hooks_(std::move(hooks)) {}
  void TestBody() override { check_golden_file(file_, hooks_); }

 private:
  std::filesystem::path file_;
  GoldenHooks hooks_;
};

// Reports the emptiness found at registration; the directory is not listed again.
class HoldsCasesTest : public ::testing::Test {
 public:
  HoldsCasesTest(std::filesystem::path dir, bool empty) : dir_(std::move(dir)), empty_(empty) {}
  void TestBody() override { EXPECT_FALSE(empty_) << "no case files below `" << dir_.string() << "`"; }

 private:
  std::filesystem::path dir_;
  bool empty_;
};

std::string case_test_name(const std::filesystem::path& file) {
  std::string name = file.stem().string();
  for (char& c : name) {
    // The cast matters: `isalnum` is undefined for negative values, which a plain `char` can hold
    // for non-ASCII bytes. A stem `no-print.v2` becomes `no_print_v2`.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace

void register_rule_cases(const std::string& suite, std::string rule, const std::filesystem::path& dir,
                         rules::RuleFactory factory) {
  std::vector<std::filesystem::path> files = golden_case_files(dir);
  GoldenHooks hooks = rule_case_hooks(factory, std::move(rule));
  const bool empty = files.empty();
  ::testing::RegisterTest(suite.c_str(), "HoldsCases", nullptr, dir.string().c_str(), __FILE__, __LINE__,
                          [dir, empty]() -> ::testing::Test* { return new HoldsCasesTest(dir, empty); });
  for (auto& file : files) {
    // Both strings are made before the capture below moves `file` away.
    std::string name = case_test_name(file);
    std::string shown = file.string();
    ::testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, shown.c_str(), __FILE__, __LINE__,
                            [file = std::move(file), hooks]() -> ::testing::Test* {
                              // GoogleTest takes ownership of the returned object. The lambda's
                              // return type is the base `Test`, as it is for `HoldsCases`, because
                              // tests of one suite must share one fixture type.
                              return new RuleCaseTest(file, hooks);
                            });
  }
}

}  // namespace velin::testing
