// The colons that end `case` clause headers.
#include "rule_primitives/colon_targets/colon_targets.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::colon_targets {
namespace {

using source::SourceContext;
using source::reparse::testing::parse_or_die;
using syntax::TextRange;

// Shortens the expected rows; fields not named here, the tail among them, keep their defaults.
AlignMember member(size_t indent, TextRange gap, size_t compact, size_t code, uint32_t line_start) {
  return {.indent_width = indent, .gap = gap, .compact_width = compact, .code_width = code, .line_start = line_start};
}

TEST(CaseColonMembers, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<AlignMember> expected;
  };
  // Offsets count from the start of the whole text. In the first row `match x:` and its line feed
  // take 9 characters, so the first clause's line starts at 9, its `case` at 13 and its colon at
  // 19; `case 1` is 6 wide. The second clause has a space before its colon, hence the gap 42 to
  // 43. In the last row the compact width is 8 against 10, leaving out both spaces inside the
  // parentheses.
  const Case cases[] = {
      {"plain patterns",
       "match x:\n"
       "    case 1:  pass\n"
       "    case [a, b] : pass\n",
       {member(4, {19, 19}, 6, 6, 9), member(4, {42, 43}, 11, 11, 27)}},
      {"the colon is searched after the guard",
       "match x:\n"
       "    case {\"k\": v} if v: pass\n",
       {member(4, {31, 31}, 18, 18, 9)}},
      {"a pattern spanning lines gives none, and separates nothing",
       "match x:\n"
       "    case 1: pass\n"
       "    case [1,\n"
       "          2]: pass\n"
       "    case 3: pass\n",
       {member(4, {19, 19}, 6, 6, 9), member(4, {68, 68}, 6, 6, 58)}},
      {"bracket padding in the pattern", "match x:\n    case ( 1 ): pass\n", {member(4, {23, 23}, 8, 10, 9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.text);
    // Each text must open with the match statement, since only the module's first statement is
    // read.
    const auto& match = model.module().body[0]->as<syntax::StmtMatch>();
    EXPECT_EQ(case_colon_members(model, match.cases, Stranding{.enabled = true}), c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::colon_targets
