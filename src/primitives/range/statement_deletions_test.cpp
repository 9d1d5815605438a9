#include "primitives/range/statement_deletions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/range/ranges.h"
#include "primitives/range/test_parsed.h"

namespace velin::primitives::range {
namespace {

source::SourceContext parsed_context(std::string text) {
  auto ctx = source::parse_source(std::move(text), "<source>", source::SourceKind::kPython, {});
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

using rules::RuleId;
using syntax::TextRange;
using testing::Parsed;

std::vector<edit::Edit> all_deletions(const Parsed& p, const suppression::Suppressions& map,
                                      std::vector<size_t> indices) {
  StatementDeletions seq = statement_deletions(p.view(), map, p.body(), indices, RuleId::kReflowImports);
  std::vector<edit::Edit> out;
  while (auto e = next_deletion_edit(seq)) out.push_back(std::move(*e));
  return out;
}

std::string applied(const std::string& text, const std::vector<edit::Edit>& edits) {
  auto out = edit::weave_edits(text, TextRange(0, static_cast<uint32_t>(text.size())), edits);
  EXPECT_TRUE(out.has_value());
  return out.value_or("");
}

TEST(StatementDeletions, BlankLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> indices;
    std::string expected;
    size_t edit_count;
  };
  const Case cases[] = {
      {"two blank lines above, one below: the one below goes", "x = 1\n\n\ny = 2\n\nz = 3\n", {1},
       "x = 1\n\n\nz = 3\n", 1},
      {"one above, one below: the one above goes", "x = 1\n\ny = 2\n\nz = 3\n", {1}, "x = 1\n\nz = 3\n", 1},
      {"no blank lines", "x = 1\ny = 2\nz = 3\n", {1}, "x = 1\nz = 3\n", 1},
      {"first statement", "y = 2\n\nz = 3\n", {0}, "z = 3\n", 1},
      {"last statement without a line break", "x = 1\ny = 2", {1}, "x = 1", 1},
      {"last statement after a blank line, no break", "x = 1\n\ny = 2", {1}, "x = 1", 1},
      {"two statements separated by a blank line: one run", "a = 1\n\nb = 2\n\nc = 3\n\nd = 4\n", {1, 2},
       "a = 1\n\nd = 4\n", 2},
      {"a comment line splits runs", "a = 1\nb = 2\n# note\nc = 3\nd = 4\n", {1, 2}, "a = 1\n# note\nd = 4\n", 2},
      {"indices in any order", "a = 1\nb = 2\nc = 3\n", {2, 0}, "b = 2\n", 2},
      {"crlf", "x = 1\r\n\r\ny = 2\r\n\r\nz = 3\r\n", {1}, "x = 1\r\n\r\nz = 3\r\n", 1},
      {"two deleted statements on one line", "x = 1; y = 2\nz = 3\n", {0, 1}, "z = 3\n", 2},
      {"last statement with trailing blank lines: they stay", "x = 1\ny = 2\n\n\n", {1}, "x = 1\n\n\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.text);
    suppression::Suppressions map;
    std::vector<edit::Edit> edits = all_deletions(p, map, c.indices);
    EXPECT_EQ(edits.size(), c.edit_count);
    for (const edit::Edit& e : edits) EXPECT_TRUE(e.is_deletion());
    EXPECT_EQ(applied(c.text, edits), c.expected);
  }
}

TEST(StatementDeletions, RunIsContiguous) {
  Parsed p("a = 1\n\nb = 2\n\nc = 3\n");
  suppression::Suppressions map;
  std::vector<edit::Edit> edits = all_deletions(p, map, {1, 2});
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].range.end, edits[1].range.start);
}

TEST(StatementDeletions, SuppressedLineBreakStays) {
  const std::string text = "x = 1\ny = 2";
  Parsed p(text);
  suppression::Suppressions map;
  map.off_regions.push_back(TextRange(0, 6));  // holds the break after `x = 1`
  std::vector<edit::Edit> edits = all_deletions(p, map, {1});
  EXPECT_EQ(applied(text, edits), "x = 1\n");
  // Suppressed for another rule only: the break goes.
  suppression::Suppressions other;
  suppression::RuleIdSet ids;
  ids.insert(RuleId::kAlignComments);
  other.rule_skips.push_back({TextRange(0, 6), ids});
  EXPECT_EQ(applied(text, all_deletions(p, other, {1})), "x = 1");
}

TEST(StatementDeletions, NeverJoinsCells) {
  // Cell 0: "x = 1\ny = 2\n" + separator (13 bytes); cell 1: "z = 3\n" + separator.
  const std::string text = "x = 1\ny = 2\n\nz = 3\n\n";
  Parsed p(text, {0, 13, 20});
  suppression::Suppressions map;
  std::vector<edit::Edit> edits = all_deletions(p, map, {1});
  EXPECT_EQ(applied(text, edits), "x = 1\n\nz = 3\n\n");
  // The last statement of a cell whose line has no break of its own keeps the separator.
  const std::string tight = "x = 1\ny = 2\nz = 3\n\n";
  Parsed q(tight, {0, 12, 19});
  std::vector<edit::Edit> tight_edits = all_deletions(q, map, {1});
  ASSERT_EQ(tight_edits.size(), 1u);
  EXPECT_EQ(applied(tight, tight_edits), "x = 1\nz = 3\n\n");
}

TEST(StatementDeletions, EmptySet) {
  Parsed p("x = 1\n");
  suppression::Suppressions map;
  EXPECT_TRUE(all_deletions(p, map, {}).empty());
}

TEST(StatementDeletions, OverTheModel) {
  source::SourceContext ctx = parsed_context("import a\n\nimport b\n\nx = 1\n");
  std::vector<size_t> indices = {1};
  StatementDeletions seq = statement_deletions(ctx, source::top_level_statements(ctx), indices, RuleId::kReflowImports);
  std::vector<edit::Edit> edits;
  while (auto e = next_deletion_edit(seq)) edits.push_back(std::move(*e));
  EXPECT_EQ(applied(std::string(ctx.text()), edits), "import a\n\nx = 1\n");
  EXPECT_TRUE(span_stands_alone(ctx, source::top_level_statements(ctx)[0]->range));
}

}  // namespace
}  // namespace velin::primitives::range
