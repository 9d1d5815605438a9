#include "testing/golden.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace velin::testing {
namespace {

// A stand-in formatter: upper-cases the text and drops `!` (which the stand-in parser refuses),
// reporting "upper" when the case changed.
// In "strip" mode it drops one trailing character per run, so it never reaches a fixed point.
Result<GoldenRun> fake_run(const GoldenCase& c, std::string_view text) {
  GoldenRun run;
  if (c.config.find("strip") != std::string::npos) {
    run.output = std::string(text.substr(0, text.empty() ? 0 : text.size() - 1));
    return run;
  }
  for (char ch : text)
    if (ch != '!') run.output += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (std::any_of(text.begin(), text.end(), ::islower)) run.findings.push_back("1:1 upper: lowercase text");
  return run;
}

GoldenHooks fake_hooks() {
  return GoldenHooks{
      .run = fake_run,
      .parse_error = [](const GoldenCase&, std::string_view text) -> std::optional<std::string> {
        if (text.find('!') != std::string_view::npos) return "`!` is not allowed";
        return std::nullopt;
      },
  };
}

TEST(GoldenCaseFile, ParsesSectionsByteExact) {
  auto c = read_golden_case("cases/crlf_and_tabs_survive.case");
  ASSERT_TRUE(c.ok()) << c.error().to_string();
  EXPECT_EQ(c->description, "A tab-separated sample run through the test formatter, with CRLF kept.\n");
  EXPECT_EQ(c->path, "sub/sample.pyi");
  EXPECT_EQ(c->config, "mode = \"upper\"\n");
  EXPECT_EQ(c->input, "x = 1\r\ny\t= 2\r\n");
  ASSERT_TRUE(c->output.has_value());
  EXPECT_EQ(*c->output, "X = 1\r\nY\t= 2\r\n");
  EXPECT_EQ(c->findings, std::vector<std::string>{"1:1 upper: lowercase text"});
}

TEST(GoldenCaseFile, RenderIsTheInverseOfParse) {
  struct Case {
    const char* name;
    GoldenCase c;
  };
  Case cases[] = {
      {"minimal", GoldenCase{.input = "x = 1\n"}},
      {"no final newline", GoldenCase{.input = "x = 1", .output = "x = 2"}},
      {"empty input", GoldenCase{.input = ""}},
      {"crlf and config", GoldenCase{.path = "a.ipynb", .config = "[x]\r\n", .input = "a\r\nb\r\n"}},
      {"findings", GoldenCase{.input = "y\n", .findings = {"1:1 r: m", "2:3 s: n"}, .has_findings_section = true}},
      {"empty findings section", GoldenCase{.input = "y\n", .has_findings_section = true}},
      {"select", GoldenCase{.select = std::vector<std::string>{"align-equals", "default"}, .input = "y\n"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string text = render_golden_case(tc.c);
    auto back = parse_golden_case(text);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(back->path, tc.c.path);
    EXPECT_EQ(back->config, tc.c.config);
    EXPECT_EQ(back->select, tc.c.select);
    EXPECT_EQ(back->input, tc.c.input);
    EXPECT_EQ(back->output, tc.c.output);
    EXPECT_EQ(back->findings, tc.c.findings);
    EXPECT_EQ(render_golden_case(*back), text);
  }
}

TEST(GoldenCaseFile, RefusesMalformedFiles) {
  struct Case {
    const char* text;
    const char* error;
  };
  Case cases[] = {
      {"=== output\nx\n", "case has no `input` section"},
      {"=== input\nx\n=== input\ny\n", "section `input` appears twice"},
      {"=== input\nx\n=== expected\ny\n", "unknown section `expected`"},
      {"=== input sorted\nx\n", "unknown flag `sorted` on section `input`"},
      {"=== path\na.py\nb.py\n=== input\n", "section `path` must be one line"},
      {"=== select\n\n=== input\n", "section `select` names no rule"},
  };
  for (const auto& tc : cases) {
    auto c = parse_golden_case(tc.text);
    ASSERT_FALSE(c.ok()) << tc.text;
    EXPECT_EQ(c.error().message(), tc.error);
  }
}

TEST(GoldenRunner, PassesTheFixtureCases) {
  auto files = golden_case_files("cases");
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) check_golden_file(f, fake_hooks());
}

TEST(GoldenRunner, ReportsEachKindOfMismatch) {
  auto hooks = fake_hooks();
  EXPECT_NONFATAL_FAILURE(check_golden_case(GoldenCase{.input = "a\n", .output = "b\n",
                                                       .findings = {"1:1 upper: lowercase text"}},
                                            hooks),
                          "output differs");
  EXPECT_NONFATAL_FAILURE(check_golden_case(GoldenCase{.input = "a\n", .output = "A\n"}, hooks),
                          "findings differ");
  EXPECT_NONFATAL_FAILURE(check_golden_case(GoldenCase{.input = "A!\n", .output = "A\n"}, hooks), "input does not parse");
  EXPECT_NONFATAL_FAILURE(check_golden_case(GoldenCase{.config = "strip", .input = "ab", .output = "a"}, hooks),
                          "not a fixed point");
}

}  // namespace
}  // namespace velin::testing
