/*
 * Checks the directive parser from the whole comment down to its parts: the parsed result, the
 * quick colon test, the rule list after a keyword, and the joining of scopes. The first three are
 * tables of input and expected value, looped over with SCOPED_TRACE to mark the failing row.
 * Expected scopes are built by set_of or RuleScope::all and compared by value.
 */
#include "source/suppression/directives.h"

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace velin::suppression {
namespace {

RuleScope set_of(std::initializer_list<std::string_view> ids) {
  RuleIdSet set;
  // Dereferences the lookup without a test, so each id passed in must be registered. Unknown ids
  // are tried through the comment text instead.
  for (std::string_view id : ids) set.insert(*rules::find_rule_id(id));
  return RuleScope::only(set);
}

// Typed empty values for the expected results, whose fields follow the order ignore, skip, on_off.
const std::optional<OnOff> kNoOnOff;
const std::optional<RuleScope> kNone;

TEST(ParseSuppressionComment, Table) {
  struct Case {
    const char* name;
    std::string comment;
    SuppressionDirectives expected;
  };
  // A skip with an empty set is not the same as kNone: the directive is there but lists no known
  // rule. Two marks matter only to the compatibility on/off: "## velin: off" is split at both
  // marks and found, while "## fmt: off" loses one mark and no longer starts with "fmt:".
  const Case cases[] = {
      {"plain comment", "# just words", {}},
      {"no colon", "# velin off", {}},
      {"off", "# velin: off", {kNone, kNone, OnOff::kOff}},
      {"on", "# velin: on", {kNone, kNone, OnOff::kOn}},
      {"no blanks", "#velin:off", {kNone, kNone, OnOff::kOff}},
      {"extra blanks", "#   velin:  \t off  ", {kNone, kNone, OnOff::kOff}},
      {"capital V", "# Velin: off", {}},
      {"blank before colon", "# velin : off", {}},
      {"further word", "# velin: off now", {}},
      {"first on/off wins", "# velin: on # velin: off", {kNone, kNone, OnOff::kOn}},
      {"bare skip", "# velin: skip", {kNone, RuleScope::all(), kNoOnOff}},
      {"skip list after noqa", "# noqa # velin: skip[reflow-calls, align-equals]",
       {kNone, set_of({"reflow-calls", "align-equals"}), kNoOnOff}},
      {"skip blank before list", "# velin: skip [align-equals]", {kNone, set_of({"align-equals"}), kNoOnOff}},
      {"skip empty list", "# velin: skip[]", {kNone, set_of({}), kNoOnOff}},
      {"skip unknown id", "# velin: skip[no-such-rule]", {kNone, set_of({}), kNoOnOff}},
      {"skip id case matters", "# velin: skip[Align-Equals, align-equals]", {kNone, set_of({"align-equals"}), kNoOnOff}},
      {"skipped is no directive", "# velin: skipped", {}},
      {"skip list then bare skip", "# velin: skip[reflow-calls] # velin: skip", {kNone, RuleScope::all(), kNoOnOff}},
      {"skip lists join", "# velin: skip[reflow-calls] # velin: skip[align-equals]",
       {kNone, set_of({"reflow-calls", "align-equals"}), kNoOnOff}},
      {"own skip beats compatibility skip", "# velin: skip[align-equals] # fmt: skip",
       {kNone, set_of({"align-equals"}), kNoOnOff}},
      {"ignore list", "# velin: ignore[line-overflow]", {set_of({"line-overflow"}), kNone, kNoOnOff}},
      {"bare ignore", "# velin: ignore", {RuleScope::all(), kNone, kNoOnOff}},
      {"ignore then word", "# velin: ignore all", {}},
      {"fmt off", "# fmt: off", {kNone, kNone, OnOff::kOff}},
      {"fmt on", "# fmt: on", {kNone, kNone, OnOff::kOn}},
      {"fmt off no blank", "#fmt:off", {kNone, kNone, OnOff::kOff}},
      {"fmt skip", "# fmt: skip", {kNone, RuleScope::all(), kNoOnOff}},
      {"fmt skip then noqa", "# fmt: skip # noqa", {kNone, RuleScope::all(), kNoOnOff}},
      {"noqa then fmt skip", "# noqa # fmt: skip", {kNone, RuleScope::all(), kNoOnOff}},
      {"fmt off with word", "# fmt: off now", {}},
      {"fmt off after two marks", "## fmt: off", {}},
      {"own off after two marks", "## velin: off", {kNone, kNone, OnOff::kOff}},
      {"own on beats fmt off", "# velin: on # fmt: off", {kNone, kNone, OnOff::kOn}},
      {"yapf disable", "# yapf: disable", {kNone, kNone, OnOff::kOff}},
      {"yapf enable", "# yapf: enable", {kNone, kNone, OnOff::kOn}},
      {"yapf other", "# yapf: off", {}},
      {"keep is no suppression", "# velin: keep", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuppressionDirectives got = parse_suppression_comment(c.comment);
    // Compares field by field, so a failure shows which directive differs.
    EXPECT_EQ(got.on_off, c.expected.on_off);
    EXPECT_EQ(got.skip, c.expected.skip);
    EXPECT_EQ(got.ignore, c.expected.ignore);
  }
}

TEST(NamesADirective, Table) {
  struct Case {
    const char* comment;
    bool names;
  };
  // The word must touch its colon: "velin :off" has a blank between them, and in "note: velin off"
  // the only colon follows another word. One matching colon is enough, as in "# noqa # fmt: skip".
  const Case cases[] = {
      {"# just words", false},      {"# note: velin off", false},
      {"# velin :off", false},      {"# velin: off", true},
      {"#fmt:skip", true},          {"# yapf: disable", true},
      {"# noqa # fmt: skip", true}, {"# a: b: c", false},
      {"# xfmt: on", true},  // a look-alike: the parse then finds nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(names_a_directive(c.comment), c.names);
    // Every comment that names none holds no directive.
    if (!c.names) {
      EXPECT_EQ(parse_suppression_comment(c.comment), SuppressionDirectives{});
    }
  }
}

TEST(ParseRuleListDirective, Table) {
  struct Case {
    const char* name;
    std::string command;
    std::optional<RuleScope> expected;
  };
  // The keyword is "skip" in every row, so "ignore" gives nothing. For "skip[, align-equals,,]"
  // the list splits into four pieces, of which three are empty and are dropped.
  const Case cases[] = {
      {"other keyword", "ignore", std::nullopt},
      {"bare", "skip", RuleScope::all()},
      {"trailing blanks", "skip  ", RuleScope::all()},
      {"list", "skip[align-equals ,  reflow-calls]", set_of({"align-equals", "reflow-calls"})},
      {"empty pieces dropped", "skip[, align-equals,,]", set_of({"align-equals"})},
      {"unclosed", "skip[align-equals", std::nullopt},
      {"lone bracket", "skip[", std::nullopt},
      {"word", "skip this", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_rule_list_directive(c.command, "skip"), c.expected);
  }
}

TEST(RuleScope, Merge) {
  // The steps build on one scope: two sets join, then all rules takes over, then a further set
  // changes nothing.
  RuleScope a = set_of({"align-equals"});
  a.merge(set_of({"reflow-calls"}));
  EXPECT_EQ(a, set_of({"align-equals", "reflow-calls"}));
  a.merge(RuleScope::all());
  // Holds only if the merge also clears the two ids collected before, since equality compares the
  // set as well.
  EXPECT_EQ(a, RuleScope::all());
  a.merge(set_of({"line-overflow"}));
  EXPECT_EQ(a, RuleScope::all());
  // The set is empty by now, so the answer comes from all_rules alone.
  EXPECT_TRUE(a.covers(rules::RuleId::kLineOverflow));
}

}  // namespace
}  // namespace velin::suppression
