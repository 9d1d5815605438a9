// Statement runs and the import and comparison collectors, as the lines of the runs they form.
#include "rule_primitives/aligner/collectors.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/aligner/test_members.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::aligner {
namespace {

using rules::RuleId;
using source::reparse::testing::parse_or_die;
using testing::member_lines;
using Lines = std::vector<std::vector<size_t>>;

const Stranding kStranding{};

/// The runs of `text`'s module body, each statement of the given kinds giving a row of kind 0
/// (an import row keeps its own kind).
Lines statement_runs(const source::SourceContext& ctx, bool imports) {
  std::vector<Group> runs;
  cut_statement_runs(
      ctx, RuleId::kAlignEquals, ctx.module().body,
      [&](const syntax::Stmt& s) -> std::optional<StatementRow> {
        if (imports) return import_row(ctx, s, kStranding);
        if (s.kind != syntax::StmtKind::kAssign && s.kind != syntax::StmtKind::kAnnAssign) return std::nullopt;
        return StatementRow{.member = measure_member(ctx, s.range.start, kStranding)};
      },
      [&](Group&& run) { runs.push_back(std::move(run)); });
  return member_lines(ctx, runs);
}

TEST(CutStatementRuns, Table) {
  struct Case {
    const char* name;
    std::string text;
    bool imports;
    Lines expected;
  };
  const Case cases[] = {
      {"directly following lines", "a = 1\nb = 2\nc = 3\n", false, {{1, 2, 3}}},
      {"a statement without a row", "a = 1\nf()\nb = 2\nc = 3\n", false, {{1}, {3, 4}}},
      {"a blank line and a comment line", "a = 1\n\nb = 2\n# c\nd = 3\n", false, {{1}, {3}, {5}}},
      {"after a semicolon", "a = 1; b = 2\nc = 3\n", false, {{1}, {1, 2}}},
      {"a multi-line row ends its run", "a = 1\nb = [\n    2,\n]\nc = 3\nd = 4\n", false, {{1, 2}, {5, 6}}},
      {"a suppressed row is dropped without a split",
       "a = 1\nb = 2  # velin: skip\nc = 3\n",
       false,
       {{1, 3}}},
      // The run stays open over a dropped row, which moves the line the next row must follow.
      {"a suppressed row after a gap bridges it", "a = 1\n\nb = 2  # velin: skip\nc = 3\n", false, {{1, 4}}},
      {"a suppressed multi-line row ends the run",
       "a = 1\nb = [  # velin: skip\n    2,\n]\nc = 3\n",
       false,
       {{1}, {5}}},
      // Whether the statement before a row spans lines is asked of that statement, suppressed or
      // not, only when the row could join it.
      {"a suppressed single-line row after a multi-line one bridges to the next",
       "a = [\n    1,\n]\nb = 2  # velin: skip\nc = 3\n",
       false,
       {{1, 5}}},
      {"a suppressed row after a statement without a row",
       "f()\nb = 2  # velin: skip\nc = 3\nd = 4\n",
       false,
       {{3, 4}}},
      {"a multi-line statement without a row", "a = 1\nf(\n)\nb = 2\nc = 3\n", false, {{1}, {4, 5}}},
      {"two suppressed rows in a run",
       "a = 1\nb = 2  # velin: skip\nc = [  # velin: skip\n]\nd = 4\ne = 5\n",
       false,
       {{1}, {5, 6}}},
      {"a change of import kind", "from a import b\nimport c as d\nimport e as f\n", true, {{1}, {2, 3}}},
      {"imports without a row",
       "from a import b\nimport os\nfrom c import (d)\nfrom e import f\n",
       true,
       {{1}, {4}}},
      {"imports over lines", "from a import \\\n    b\nimport c as d\n", true, {{3}}},
      // Each line ending is one line break: "\r\n" as one, a lone "\r" as one.
      {"CRLF line endings", "a = 1\r\nb = 2\r\n\r\nc = 3\r\n", false, {{1, 2}, {4}}},
      {"CR line endings", "a = 1\rb = 2\r\rc = 3\r", false, {{1, 2}, {4}}},
      {"mixed line endings", "a = 1\r\nb = 2\rc = 3\n\r\nd = 4\n", false, {{1, 2, 3}, {5}}},
      {"a trailing comment before the break", "a = 1  # x\nb = 2  # y\n# z\nc = 3\n", false, {{1, 2}, {4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = parse_or_die(c.text);
    EXPECT_EQ(statement_runs(ctx, c.imports), c.expected);
  }
}

TEST(CutStatementRuns, NotCutAtNotebookCells) {
  const std::string text = "a = 1\nb = 2\n";
  auto ctx = parse_or_die(text, source::SourceKind::kNotebook, {0, static_cast<uint32_t>(text.find('b'))});
  EXPECT_EQ(statement_runs(ctx, false), (Lines{{1, 2}}));
}

TEST(ComparisonMember, AnchorAndShift) {
  struct Case {
    const char* text;
    const char* anchor;  // the text at the anchor, or null for no member
    size_t shift;
  };
  const Case cases[] = {
      {"a == 1", "==", 2}, {"a != 1", "!=", 2}, {"a < 1", "<", 1},         {"a <= 1", "<=", 2},
      {"a > 1", ">", 1},   {"a >= 1", ">=", 2}, {"a is 1", "is", 2},       {"a is not 1", "is not", 6},
      {"a in b", "in", 2}, {"a not in b", "not in", 6}, {"a < b < c", "<", 1}, {"not a", nullptr, 0},
      {"(a\n == 1)", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto ctx = parse_or_die(std::string(c.text) + "\n");
    const syntax::Expr& operand = *ctx.module().body[0]->as<syntax::StmtExpr>().value;
    auto member = comparison_member(ctx, operand, kStranding);
    ASSERT_EQ(member.has_value(), c.anchor != nullptr);
    if (!member) continue;
    EXPECT_TRUE(ctx.text().substr(member->gap.end).starts_with(c.anchor));
    EXPECT_EQ(member->shift, c.shift);
  }
}

TEST(CollectComparisonMembers, WritesAlignableRunsOnly) {
  auto ctx = parse_or_die("x = (\n    a == 1\n    or bb < 2\n)\ny = (a == 1\n     or b == 2)\n");
  AlignWalker walker{.settings = {}, .rule = RuleId::kAlignComparisons, .context = &ctx};
  collect_comparison_members(walker, ctx.module().body, kStranding);
  ASSERT_EQ(walker.fixes.size(), 1u);
  std::vector<std::string> texts;
  for (const auto& e : walker.fixes[0]) texts.emplace_back(e.content_text());
  EXPECT_EQ(texts, (std::vector<std::string>{"     ", "  "}));
}

}  // namespace
}  // namespace velin::primitives::aligner
