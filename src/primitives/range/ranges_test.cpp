#include "primitives/range/ranges.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "primitives/range/test_parsed.h"
#include "source/edit/edit.h"

namespace velin::primitives::range {
namespace {

using testing::Parsed;

// The text with `edits` applied.
std::string applied(const std::string& text, const std::vector<edit::Edit>& edits) {
  auto out = edit::weave_edits(text, TextRange(0, static_cast<uint32_t>(text.size())), edits);
  EXPECT_TRUE(out.has_value());
  return out.value_or("");
}

TEST(Ranges, BlockRange) {
  syntax::Stmt a{syntax::StmtKind::kPass, 0, TextRange(10, 20)};
  syntax::Stmt b{syntax::StmtKind::kPass, 0, TextRange(25, 40)};
  syntax::Stmt c{syntax::StmtKind::kPass, 0, TextRange(22, 30)};
  syntax::Stmt* list[] = {&a, &b, &c};
  EXPECT_EQ(block_range(list), TextRange(10, 40));
  EXPECT_DEATH(block_range({}), "non-empty blocks");
}

TEST(Ranges, MemberDeletionRange) {
  //                                 a       b       c
  const std::vector<TextRange> members = {{0, 1}, {3, 4}, {6, 7}};
  EXPECT_EQ(member_deletion_range(members, 0, 1), TextRange(0, 3));
  EXPECT_EQ(member_deletion_range(members, 1, 2), TextRange(3, 6));
  EXPECT_EQ(member_deletion_range(members, 1, 3), TextRange(1, 7));
  EXPECT_EQ(member_deletion_range(members, 2, 3), TextRange(4, 7));
  EXPECT_EQ(member_deletion_range(members, 0, 2), TextRange(0, 6));
  EXPECT_DEATH(member_deletion_range(members, 0, 3),
               "internal error: entered unreachable code: invariant: a deleted member keeps at least one sibling");
}

TEST(Ranges, SpanStandsAlone) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"alone", "import os\n", true},
      {"indented", "if x:\n    import os\n", true},
      {"trailing comment", "import os  # why\n", true},
      {"after a semicolon", "x = 1; import os\n", false},
      {"before a semicolon", "import os; x = 1\n", false},
      {"continued line", "x = 1 \\\n\nimport os\n", true},
      {"crlf", "import os\r\n", true},
      {"no line break", "import os", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.text);
    const syntax::Stmt* import = nullptr;
    for (const syntax::Stmt* s : p.body()) {
      if (s->is<syntax::StmtImport>()) import = s;
      if (s->is<syntax::StmtIf>()) import = s->as<syntax::StmtIf>().body[0];
    }
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(span_stands_alone(p.view(), import->range), c.expected);
  }
}

// Prunes the members named in `dropped` of the import statement at `index`.
struct PruneCase {
  const char* name;
  std::string text;
  size_t index;
  std::vector<size_t> dropped;
  std::optional<std::string> expected;  // the text after the deletions; none: the whole statement goes
  bool forbid_keep = false;
};

void run_prune_case(const PruneCase& c, const KeptMembersPlanner* reflow) {
  SCOPED_TRACE(c.name);
  Parsed p(c.text);
  const syntax::Stmt& s = *p.body()[c.index];
  std::vector<TextRange> members;
  for (const syntax::Alias& a : s.as<syntax::StmtImportFrom>().names) members.push_back(a.range);
  ImportPrune import{.range = s.range, .index = c.index, .members = members, .dropped = c.dropped};
  auto got = pruned_member_ranges(p.view(), p.body(), import, c.forbid_keep, reflow);
  if (!c.expected) {
    EXPECT_EQ(got, std::nullopt);
    return;
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(applied(c.text, *got), *c.expected);
}

TEST(Ranges, PrunedMemberRanges) {
  const std::string abc = "from m import a, b, c\n";
  const PruneCase cases[] = {
      {"nothing dropped", abc, 0, {}, abc},
      {"drop b", abc, 0, {1}, "from m import a, c\n"},
      {"drop c", abc, 0, {2}, "from m import a, b\n"},
      {"drop a", abc, 0, {0}, "from m import b, c\n"},
      {"drop b and c", abc, 0, {1, 2}, "from m import a\n"},
      {"drop a and c", abc, 0, {0, 2}, "from m import b\n"},
      {"trailing comment", "from m import a, b, c  # note\n", 0, {1}, "from m import a, c  # note\n"},
      {"after another statement on the line", "x = 1; from m import a, b, c\n", 1, {1},
       "x = 1; from m import a, b, c\n"},
      {"comment inside", "from m import (\n    a,  # keep\n    b,\n)\n", 0, {1},
       "from m import (\n    a,  # keep\n    b,\n)\n"},
      {"all dropped, no leading comment", abc, 0, {0, 1, 2}, std::nullopt},
      {"all dropped, leading comment, no planner", "# why\n\nfrom m import a, b, c\n", 0, {0, 1, 2},
       "# why\n\nfrom m import a, b, c\n"},
      {"all dropped, caller forbids keeping", "# why\nfrom m import a, b, c\n", 0, {0, 1, 2}, std::nullopt, true},
      {"multi-line without comments", "from m import (\n    a,\n    b,\n)\n", 0, {0},
       "from m import (\n    b,\n)\n"},
  };
  for (const PruneCase& c : cases) run_prune_case(c, nullptr);
}

TEST(Ranges, PrunedMemberRangesAskThePlanner) {
  const std::string text = "# why\nfrom m import a, b, c\n";
  KeptMembersPlanner keep_first = [](size_t index) -> std::optional<std::vector<size_t>> {
    EXPECT_EQ(index, 0u);
    return std::vector<size_t>{0};
  };
  run_prune_case({"planner keeps the first", text, 0, {0, 1, 2}, "# why\nfrom m import a\n"}, &keep_first);
  KeptMembersPlanner keep_none = [](size_t) -> std::optional<std::vector<size_t>> { return std::nullopt; };
  run_prune_case({"planner keeps nothing", text, 0, {0, 1, 2}, text}, &keep_none);
}

}  // namespace
}  // namespace velin::primitives::range
