#include "rules/normalize_literals/normalize_literals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/source_context.h"

namespace velin::rules::normalize_literals {
namespace {

constexpr NormalizeLiteralsSettings kAllOn{true, true, true};

std::vector<diagnostics::Fix> rewrite_text(std::string text, NormalizeLiteralsSettings settings = kAllOn) {
  auto parsed = source::parse_source(std::move(text), "case.py", source::SourceKind::kPython, {});
  EXPECT_TRUE(parsed.ok());
  if (!parsed.ok()) return {};
  return NormalizeLiterals(settings).rewrite(*parsed);
}

std::vector<std::string> contents(const diagnostics::Fix& fix) {
  std::vector<std::string> out;
  for (const auto& edit : fix.edits) out.push_back(edit.content.value_or(""));
  return out;
}

// An interpolated literal is one fix: opener, runs, closer, in that order.
TEST(NormalizeLiterals, InterpolatedLiteralIsOneFix) {
  auto fixes = rewrite_text("f'{x}'\n");
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(contents(fixes[0]), (std::vector<std::string>{"\"", "\""}));
  EXPECT_EQ(fixes[0].edits[0].range, (syntax::TextRange{1, 2}));
  EXPECT_EQ(fixes[0].edits[1].range, (syntax::TextRange{5, 6}));

  fixes = rewrite_text("F'it\\'s {x}!'\n");
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(contents(fixes[0]), (std::vector<std::string>{"f\"", "", "\""}));
}

// Debug fields print their own source text: neither their numbers nor their literals change,
// at any depth; the enclosing literal still may.
TEST(NormalizeLiterals, DebugFieldsStayAsWritten) {
  struct Case {
    std::string text;
    size_t fixes;
  };
  const std::vector<Case> cases = {
      {"f'{0XFF=}'\n", 1},                 // the outer quotes only
      {"f'{u'x'=}'\n", 1},
      {"f\"{0XFF=}\"\n", 0},               //
      {"f\"{ 0XFF = !r:>5}\"\n", 0},       // spaces around the `=`
      {"f\"{x:{0XF=}}\"\n", 0},            // a field inside a format spec
      {"f\"{F'{0XF}'=}\"\n", 0},           // a nested f-string inside the field
      {"f\"{f(a=0XF)}\"\n", 1},            // a keyword `=` is no debug marker
      {"f\"{x:=^5}\"\n", 0},               // nor is a spec that starts with `=`
      {"f\"{0XF!=1}\"\n", 1},              // nor `!=`
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rewrite_text(c.text).size(), c.fixes);
  }
}

TEST(NormalizeLiterals, NotebookCells) {
  std::string text = "a = u'x'\nb = 0XF\n";
  source::CellBoundaries cells = {0, 9, static_cast<uint32_t>(text.size())};
  auto parsed = source::parse_source(std::move(text), "case.ipynb", source::SourceKind::kNotebook, std::move(cells));
  ASSERT_TRUE(parsed.ok());
  auto fixes = NormalizeLiterals(kAllOn).rewrite(*parsed);
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(contents(fixes[0]), (std::vector<std::string>{"\"x\""}));
  EXPECT_EQ(contents(fixes[1]), (std::vector<std::string>{"x"}));
}

TEST(NormalizeLiterals, NumberSpelling) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0XFF", "0xFF"}, {"0xff", "0xFF"}, {"0B101", "0b101"}, {"0O17", "0o17"},   {"1E10", "1e10"},
      {"1_000J", "1_000j"}, {"0XABCdef", "0xABCDEF"}, {"0", "0"}, {"42", "42"}, {"0x_ab", "0x_AB"},
      {"1.5E-3J", "1.5e-3j"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_number(in), out) << in;
}

}  // namespace
}  // namespace velin::rules::normalize_literals
