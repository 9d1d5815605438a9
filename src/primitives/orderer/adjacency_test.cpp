/*
 * Checks the adjacency tests on small Python sources, each parsed by a fixture that supplies the
 * text, tokens, source view and statements. `elements` takes a list's members out of one parsed
 * statement, and the tests pass those, or a whole statement list, to the function at hand. The
 * class tests cover a two-step path: `class_word_offsets` finds candidate words, which then narrow
 * the search of `collect_class_statements` without changing its result.
 */
#include "primitives/orderer/adjacency.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::orderer {
namespace {

using Parsed = source::testing::ParsedFixture;

// The elements of the list displayed by the fixture's statement `index`.
Members elements(const Parsed& p, size_t index = 0) {
  // Statement `index` must be an expression statement whose value is a list. The span borrows that
  // list's items, so it must not outlive them.
  const auto& list = p.body()[index]->as<syntax::StmtExpr>().value->as<syntax::ExprList>().elts;
  return {list.items, list.size()};
}

TEST(OrdererAdjacency, ShareALine) {
  struct Case {
    const char* name;
    std::string text;
    bool statements;
    bool members;
  };
  // The `members` column looks at the first statement's list alone: in the second case a and b
  // share a line, while `statements` is true because of the semicolon.
  const Case cases[] = {
      {"one member", "[a]\n", false, false},
      {"a semicolon", "[a, b]; [c]\n", true, true},
      {"one per line", "[\n    a,\n    b,\n]\n[c]\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.text);
    EXPECT_EQ(statements_share_a_line(p.text, p.body()), c.statements);
    EXPECT_EQ(members_share_a_line(p.text, elements(p)), c.members);
  }
  // With no statements there is no pair to compare, so the answer is false.
  Parsed empty("");
  EXPECT_FALSE(statements_share_a_line(empty.text, empty.body()));
  Parsed dict("{\n    'b': 1,\n    **rest,\n}\n{'a': 1, **r}\n");
  const auto& one = dict.body()[0]->as<syntax::StmtExpr>().value->as<syntax::ExprDict>().items;
  const auto& two = dict.body()[1]->as<syntax::StmtExpr>().value->as<syntax::ExprDict>().items;
  EXPECT_FALSE(items_share_a_line(dict.text, {one.items, one.size()}));
  EXPECT_TRUE(items_share_a_line(dict.text, {two.items, two.size()}));
  // `**rest` has no key to take a start from, so its range must begin at the two stars in the
  // text.
  EXPECT_EQ(dict_item_range(dict.text, one[1]).start, dict.at("**rest"));
}

TEST(OrdererAdjacency, TokensAndComments) {
  Parsed paren("[a, (b)]\n");
  EXPECT_TRUE(stray_token_between_members(paren.parsed.tokens, elements(paren)));
  // A comma, line breaks and a comment lie between a and b. None of them is a stray token, yet the
  // same comment counts for `comment_within_members`.
  Parsed plain("[\n    a,\n    # note\n    b,\n]\n");
  EXPECT_FALSE(stray_token_between_members(plain.parsed.tokens, elements(plain)));
  EXPECT_TRUE(comment_within_members(plain.view(), elements(plain), true));
  EXPECT_FALSE(comment_within_members(plain.view(), elements(plain), false));

  // The comment starts after b and its comma, outside b's own range; the tail end of the last
  // member brings it in.
  Parsed tail("[\n    a,\n    b,  # last\n]\n");
  EXPECT_TRUE(comment_within_members(tail.view(), elements(tail), true));
  // A list on one line gives false even with the flag on.
  Parsed one_line("[a, b]  # note\n");
  EXPECT_FALSE(comment_within_members(one_line.view(), elements(one_line), true));
}

TEST(OrdererAdjacency, MovedMemberSpansLines) {
  Parsed p("[f(\n    1), b, c]\n");
  // Slot 0 takes member 1, so the call with the line break leaves its slot. In the next order it
  // stays put and just b and c swap.
  EXPECT_TRUE(moved_member_spans_lines(p.text, BlockOrder{1, 0, 2}, elements(p)));
  EXPECT_FALSE(moved_member_spans_lines(p.text, BlockOrder{0, 2, 1}, elements(p)));
}

TEST(OrdererAdjacency, KeepComments) {
  Parsed own("# velin: keep\nx = {'b': 1, 'a': 2}\n");
  EXPECT_FALSE(keep_comment_on_node_lines(own.view(), own.body()[0]->range));
  // The statement starts on the first line, so this comment is found through the line of its end.
  Parsed trailing("x = {'b': 1,\n     'a': 2}  # velin: keep\n");
  EXPECT_TRUE(keep_comment_on_node_lines(trailing.view(), trailing.body()[0]->range));
}

TEST(OrdererAdjacency, FitsWidestLine) {
  // The lines are 16 and 7 wide, so 16 is the limit when `width` is 10.
  const std::string text = "x = [bbbbbbbbbb,\n     a]\n";
  const uint32_t start = static_cast<uint32_t>(text.find('b'));
  const uint32_t end = static_cast<uint32_t>(text.find(']'));
  // The long member moves to the short line: no line grows past the widest replaced.
  EXPECT_TRUE(fits_widest_line(text, start, end, "a,\n     bbbbbbbbbb", 10));
  // The joined line `x = [a, bbbbbbbbbb, cccc]` is 25 wide: over the limit of 16, but within a
  // `width` of 40.
  EXPECT_FALSE(fits_widest_line(text, start, end, "a, bbbbbbbbbb, cccc", 10));
  EXPECT_TRUE(fits_widest_line(text, start, end, "a, bbbbbbbbbb, cccc", 40));
}

TEST(OrdererAdjacency, CollectClassStatements) {
  Parsed p(
      "class A:\n"
      "    class B: pass\n"
      "def f():\n"
      "    if x:\n"
      "        class C: pass\n"
      "    else:\n"
      "        class D: pass\n"
      "try:\n"
      "    pass\n"
      "except E:\n"
      "    class F: pass\n"
      "x = 'class'\n"
      "for y in z:\n"
      "    w = 'class'\n"
      "class G: pass\n");
  // Joining the names lets one comparison check both which classes were found and their order.
  const auto names_of = [](const std::vector<const syntax::StmtClassDef*>& found) {
    std::string names;
    for (const auto* c : found) names += c->name.view();
    return names;
  };
  std::vector<const syntax::StmtClassDef*> found;
  collect_class_statements(found, p.body());
  EXPECT_EQ(names_of(found), "ABCDFG");
  // Searching only the statements that spell the word finds the same classes, the words in
  // strings and in statements holding no class passed over.
  std::vector<const syntax::StmtClassDef*> by_words;
  collect_class_statements(by_words, p.body(), class_word_offsets(p.text));
  EXPECT_EQ(names_of(by_words), "ABCDFG");
}

TEST(OrdererAdjacency, ClassWordsStandAlone) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<uint32_t> expected;
  };
  const std::string pad(70, ' ');  // past the first sixty-four starts
  // In "across sixty-four" the word covers offsets 62 to 66. In "one of many" the words at 70 and
  // 70 + 44 = 114 count, while `subclass`, `classmethod` and `class_` between them do not.
  const std::vector<Case> cases = {
      {"statement", "class A: pass\n", {0}},
      {"whole text", "class", {0}},
      {"in a string", "x = 'a class'\n", {7}},
      {"continued line", "class \\\n A: pass\n", {0}},
      {"decorator", "@classmethod\n", {}},
      {"dunder", "x.__class__\n", {}},
      {"suffix", "subclass = 1\n", {}},
      {"plural", "classes = 1\n", {}},
      {"doubled c", "cclass", {}},
      {"after a digit", "1class", {}},
      {"past sixty-four", pad + "class B: pass\n", {70}},
      {"across sixty-four", std::string(62, ' ') + "class B: pass\n" + pad, {62}},
      {"at the end", pad + "x = 1\nclass", {76}},
      {"one of many", pad + "class C(subclass, classmethod): class_ = 1; class\n", {70, 114}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(class_word_offsets(c.text), c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::orderer
