/*
 * Checks the orders that the sorting steps produce and the one-line texts used as keys. Each
 * sorting test starts from `identity_order`, lets a step rewrite the order in place, and compares
 * the result with member numbers listed slot by slot. Where a step returns whether it changed
 * something, that answer is checked too. Keys are either written by hand or taken from the nodes
 * of a parsed snippet.
 */
#include "primitives/orderer/permute.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::orderer {
namespace {

using Parsed = source::testing::ParsedFixture;
using Keys = std::vector<std::optional<std::string>>;

TEST(OrdererPermute, KeyedRun) {
  struct Case {
    const char* name;
    Keys keys;
    BlockOrder expected;
    bool changed;
  };
  // Expected orders list members by slot, not the slot each member goes to. For c, -, a, -, b the
  // keyed slots 0, 2 and 4 receive members 2 (a), 4 (b) and 0 (c), while members 1 and 3 stay: 2,
  // 1, 4, 3, 0.
  const Case cases[] = {
      {"a prefix sorts first", {"b", "a", "ab"}, {1, 2, 0}, true},
      {"unkeyed members keep their slots", {"c", std::nullopt, "a", std::nullopt, "b"}, {2, 1, 4, 3, 0}, true},
      {"equal keys keep their order", {"b", "a", "b", "a"}, {1, 3, 0, 2}, true},
      {"bytes, not letters: upper case first", {"Zeta", "alpha"}, {0, 1}, false},
      {"already ordered is left alone", {"a", "ab", "b"}, {0, 1, 2}, false},
      {"one key is nothing to sort", {std::nullopt, "z"}, {0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockOrder order = identity_order(c.keys.size());
    EXPECT_EQ(sort_keyed_run(order, c.keys, 0, order.size()), c.changed);
    EXPECT_EQ(order, c.expected);
  }
  // A part of the order: only slots [1, 3) move.
  BlockOrder order = identity_order(4);
  // Slots 1 and 2 hold the keys c and b, which swap; a stays last although it is the smallest key,
  // because slot 3 lies outside the range.
  EXPECT_TRUE(sort_keyed_run(order, Keys{"d", "c", "b", "a"}, 1, 3));
  EXPECT_EQ(order, (BlockOrder{0, 2, 1, 3}));
}

TEST(OrdererPermute, FlaggedRunsNeverCrossARun) {
  std::vector<std::optional<FlaggedKey>> keys = {FlaggedKey{true, "a"}, FlaggedKey{false, "b"},
                                                 FlaggedKey{false, "d"}, FlaggedKey{false, "c"}};
  BlockOrder order = identity_order(4);
  // A single sort over all four slots would give 1, 3, 2, 0, so the expected order shows that the
  // runs stay apart. In the first run b precedes a because the flag outranks the text.
  const std::pair<size_t, size_t> runs[] = {{0, 2}, {2, 4}};
  sort_flagged_runs(order, keys, runs);
  EXPECT_EQ(order, (BlockOrder{1, 0, 3, 2}));
}

TEST(OrdererPermute, Parameters) {
  // The bare `*` makes these parameters keyword-only, where Python accepts `a` without a default
  // after `b=1`.
  Parsed p("def f(*, self, b=1, a, c=g()): pass\n");
  const auto& def = p.body()[0]->as<syntax::StmtFunctionDef>();
  const auto& args = def.parameters->kwonlyargs;
  BlockOrder order = identity_order(args.size());
  EXPECT_TRUE(sort_parameters(order, {args.items, args.size()}));
  EXPECT_EQ(order, (BlockOrder{0, 2, 1, 3}));  // self stays, a, b=1; c=g() may run code: stays
  EXPECT_FALSE(parameter_sort_key(args[0]).has_value());
  EXPECT_FALSE(parameter_sort_key(args[3]).has_value());
  EXPECT_EQ(parameter_sort_key(args[1]), (std::pair<bool, std::string_view>(true, "b")));
}

TEST(OrdererPermute, KeywordsAndMembers) {
  Parsed p("f(b=1, c=g(), a=2, **k)\n"
           "[b, 'x', a]\n"
           "['b' 'a', 'ab', x]\n");
  const auto& call = p.body()[0]->as<syntax::StmtExpr>().value->as<syntax::ExprCall>();
  const auto& kw = call.arguments.keywords;
  BlockOrder order = identity_order(kw.size());
  // `c=g()` holds slot 1 and `**k` slot 3, so b and a trade places around them.
  EXPECT_TRUE(sort_keywords(order, {kw.items, kw.size()}));
  EXPECT_EQ(order, (BlockOrder{2, 1, 0, 3}));

  const auto& names = p.body()[1]->as<syntax::StmtExpr>().value->as<syntax::ExprList>().elts;
  order = identity_order(names.size());
  EXPECT_TRUE(sort_name_members(order, {names.items, names.size()}));
  EXPECT_EQ(order, (BlockOrder{2, 1, 0}));

  const auto& strings = p.body()[2]->as<syntax::StmtExpr>().value->as<syntax::ExprList>().elts;
  order = identity_order(strings.size());
  EXPECT_TRUE(sort_string_members(order, {strings.items, strings.size()}));
  EXPECT_EQ(order, (BlockOrder{1, 0, 2}));  // "ab" < "ba"

  // Start offsets must come from the same parse as the members. Here b maps to z and a to y, so a
  // leads, and the unmapped 'x' keeps slot 1.
  KeyMap map{{names[0]->range.start, "z"}, {names[2]->range.start, "y"}};
  order = identity_order(names.size());
  EXPECT_TRUE(sort_mapped_members(order, {names.items, names.size()}, map));
  EXPECT_EQ(order, (BlockOrder{2, 1, 0}));
}

TEST(OrdererPermute, OneLineText) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"one line stays as it is", "f(a,  b)", "f(a,  b)"},
      {"a trailing comma goes before the closer",
       "f(\n"
       "    a,\n"
       "    b,\n"
       ")",
       "f(a, b)"},
      {"nested brackets",
       "g([\n"
       "    1,\n"
       "], x)",
       "g([1], x)"},
      {"crlf", "{\r\n  'a': 1,\r\n}", "{'a': 1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(one_line_text(c.text).text(), c.expected);
  }
  EXPECT_TRUE(one_line_text("f(a)").is_view());

  Parsed p("x = f(\n    a,\n    b,\n)\ny = f(a, b)\n");
  const auto& one = *p.body()[0]->as<syntax::StmtAssign>().value;
  const auto& two = *p.body()[1]->as<syntax::StmtAssign>().value;
  // The calls differ only in line breaks and a trailing comma, so both must give the key `f(a,
  // b)`.
  EXPECT_EQ(node_key_text(p.text, one).text(), node_key_text(p.text, two).text());
}

}  // namespace
}  // namespace velin::primitives::orderer
