// The "fstrings" plan: the single-line conversions prefer-fstring would make, sorted by start,
// with no width test; empty when both conversions are off.
#include "rule_primitives/pending/pending_edits.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::pending {
namespace {

namespace testing = source::reparse::testing;
using edit::Edit;

// Reduces each edit to an owned copy of its replacement text, in plan order, so one equality check
// covers both content and order.
std::vector<std::string> planned_texts(const std::vector<Edit>& edits) {
  std::vector<std::string> out;
  for (const Edit& e : edits) out.emplace_back(e.content_text());
  return out;
}

// Line `a` has a newline inside its triple-quoted string, so its conversion is dropped. Line `b`
// yields two edits, and line `c` runs far past the limit of 20 yet still appears.
TEST(FstringPlan, SingleLineConversionsOnlyInOrderWithoutWidthTest) {
  source::SourceContext model = testing::parse_or_die(
      "a = \"\"\"%s\n%s\"\"\" % (x, y)\n"
      "b = '%s' % (x,) + '{}'.format(y)\n"
      "c = '%s' % (aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,)\n");
  const rules::PreferFstringSettings settings{.code_line_length = 20, .percent = true, .str_format = true};
  std::vector<Edit> plan = build_fstring_plan(settings, model);
  EXPECT_EQ(planned_texts(plan), (std::vector<std::string>{
                                     "f'{x!s}'",
                                     "f'{y}'",
                                     "f'{aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!s}'",
                                 }));
  // The texts say nothing about offsets, so the start of each edit is checked separately.
  EXPECT_TRUE(std::ranges::is_sorted(plan, {}, [](const Edit& e) { return e.range.start; }));
}

// Both forms stand in one statement, so a switch that let the wrong form through would show up as
// an extra text.
TEST(FstringPlan, EachSwitchGatesItsForm) {
  source::SourceContext model = testing::parse_or_die("b = '%s' % (x,) + '{}'.format(y)\n");
  struct Case {
    const char* name;
    bool percent;
    bool str_format;
    std::vector<std::string> expected;
  };
  // `%s` becomes `{x!s}` while a bare `{}` becomes `{y}`, so each expected text also tells which
  // conversion produced it.
  const Case cases[] = {
      {"both off: empty", false, false, {}},
      {"percent only", true, false, {"f'{x!s}'"}},
      {"str.format only", false, true, {"f'{y}'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::PreferFstringSettings settings{.code_line_length = 88, .percent = c.percent, .str_format = c.str_format};
    EXPECT_EQ(planned_texts(build_fstring_plan(settings, model)), c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::pending
