// The `=` members of assignments and keywords, and the groupings of keywords and defaults.
#include "rule_primitives/equal_targets/equal_targets.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::equal_targets {
namespace {

using rules::RuleId;
using source::SourceContext;
using source::reparse::testing::parse_or_die;
using Lines = std::vector<std::vector<size_t>>;

// With stranding enabled, a blank just inside a bracket is left out of the compact width but still
// counted in the code width, so the two differ only where the code holds such padding: "x[ 1 ]" is
// 6 columns of code and 4 compact.
const Stranding kStranding{.enabled = true};

// Builds an expected member from positional values. The gap, line start and tail are byte offsets
// into the whole text while the three widths are display columns, so they drift apart on
// multi-byte characters. The compact width comes before the code width. Omitting the tail matches
// what `equals_target` returns, since its callers add the tail.
AlignMember member(size_t indent, TextRange gap, size_t compact, size_t code, uint32_t line_start,
                   std::optional<TextRange> tail = std::nullopt) {
  return {.indent_width = indent, .gap = gap, .compact_width = compact, .code_width = code, .line_start = line_start,
          .tail = tail};
}

// Reduces groups to the one-based line numbers of their members, so the grouping tables check
// which rows belong together without repeating widths and offsets.
Lines member_lines(const SourceContext& model, const std::vector<Group>& groups) {
  Lines out;
  for (const Group& group : groups) {
    // A fresh row per group keeps the boundaries visible: {{2}, {4}} is two groups, {{2, 4}} is
    // one.
    out.emplace_back();
    for (const AlignMember& m : group) out.back().push_back(model.line_index().line_number(m.line_start));
  }
  return out;
}

// Checks anchor and widths together. In "x[ 1 ] += 2" the target takes 6 columns and the "+" one
// more, giving code width 7; dropping the two blanks inside the brackets gives compact width 5.
// The gap {6, 7} is the blank before the operator, and the tail {9, 10} the blank after its "=".
TEST(EqualsMember, Table) {
  struct Case {
    const char* name;
    std::string text;
    // Statements nested in a block are not visited, so the tab-indented case expects a single
    // nullopt, for the `if` itself.
    std::vector<std::optional<AlignMember>> expected;  // one per top-level statement
  };
  // Offsets and widths part ways in two rows: a byte-order mark moves the line start to 3 yet adds
  // no width, and the wide character fills three bytes but two columns.
  const Case cases[] = {
      {"an augmented operator stands its final = in the plain = column",
       "total //= 2\n"
       "n = 1\n",
       {member(0, {5, 6}, 7, 7, 0, TextRange(9, 10)), member(0, {13, 14}, 1, 1, 12, TextRange(15, 16))}},
      {"a two-character operator next to a plain =",
       "x += 1\n"
       "yy = 2\n",
       {member(0, {1, 2}, 2, 2, 0, TextRange(4, 5)), member(0, {9, 10}, 2, 2, 7, TextRange(11, 12))}},
      {"a three-character operator", "x **= 2\n", {member(0, {1, 2}, 3, 3, 0, TextRange(5, 6))}},
      {"several targets give none", "x = y = 1\n", {std::nullopt}},
      {"a parenthesized target starts the code",
       "(a, b) = pair\n",
       {member(0, {6, 7}, 6, 6, 0, TextRange(8, 9))}},
      {"an annotation without value gives none", "x: int\n", {std::nullopt}},
      {"an annotated assignment's code holds the annotation",
       "x: int = 1\n",
       {member(0, {6, 7}, 6, 6, 0, TextRange(8, 9))}},
      {"a type alias's code runs to its type parameters",
       "type X[T] = list[T]\n",
       {member(0, {9, 10}, 9, 9, 0, TextRange(11, 12))}},
      {"bracket padding in the target", "x[ 1 ] = 2\n", {member(0, {6, 7}, 4, 6, 0, TextRange(8, 9))}},
      {"bracket padding in an augmented target",
       "x[ 1 ] += 2\n",
       {member(0, {6, 7}, 5, 7, 0, TextRange(9, 10))}},
      {"a tuple of names holds no bracket padding",
       "a, b = pair\n",
       {member(0, {4, 5}, 4, 4, 0, TextRange(6, 7))}},
      {"an attribute chain with blanks holds no bracket padding",
       "self . x = 1\n",
       {member(0, {8, 9}, 8, 8, 0, TextRange(10, 11))}},
      {"bracket padding in the parenthesized value of an attribute",
       "( a ).b = 1\n",
       {member(0, {7, 8}, 5, 7, 0, TextRange(9, 10))}},
      {"bracket padding in a call of an attribute target",
       "f( a ).b = 1\n",
       {member(0, {8, 9}, 6, 8, 0, TextRange(10, 11))}},
      {"a tab before the = is gap", "x\t= 1\n", {member(0, {1, 2}, 1, 1, 0, TextRange(3, 4))}},
      {"a tab-indented line",
       "if a:\n"
       "\tx = 1\n",
       {std::nullopt}},
      {"a byte-order mark is in no width",
       "\xEF\xBB\xBFx = 1\n",
       {member(0, {4, 5}, 1, 1, 3, TextRange(6, 7))}},
      {"a wide character counts two columns",
       "\xE6\xBC\xA2 = 1\n",
       {member(0, {3, 4}, 2, 2, 0, TextRange(5, 6))}},
      {"a = on a later line than the target", "(x\n) = 1\n", {std::nullopt}},
      {"a parenthesized value: the tail runs to its parenthesis",
       "x = (\n"
       "    1\n"
       ")\n",
       {member(0, {1, 2}, 1, 1, 0, TextRange(3, 4))}},
      {"other statements give none", "pass\n", {std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.text);
    // Must be fatal, because the loop below indexes the body by the expected count. A mismatch
    // also ends the whole test, leaving later cases unrun.
    ASSERT_EQ(model.module().body.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(equals_member(model, *model.module().body[i], kStranding), c.expected[i]) << "statement " << i;
    }
  }
}

// The span is bytes 1 to 4 and the search for "=" starts at 5, past the ")". The gap still begins
// at the span's end, giving {4, 6}, and the "(" in front of the span counts as indent 1.
TEST(EqualsTarget, BracketPaddingAgainstTheBracketsAroundTheSpan) {
  // The span " x " holds no bracket, yet the blank before the ")" at its end is its padding.
  SourceContext model = parse_or_die("( x ) = 1\n");
  EXPECT_EQ(equals_target(model, 1, 4, 5, 8, kStranding), member(1, {4, 6}, 2, 3, 0));
  // A default `Stranding` discounts no padding, so the compact width stays at the full 3 instead
  // of 2.
  EXPECT_EQ(equals_target(model, 1, 4, 5, 8, Stranding{}), member(1, {4, 6}, 3, 3, 0));
}

// Reaches the nested assignment the table cannot. Its line starts at byte 6 with the tab, so "x"
// is at 7, the gap is {8, 9} and the indent width is 1.
TEST(EqualsMember, TabIndentedLineCountsTheTabAsOneColumn) {
  SourceContext model = parse_or_die("if a:\n\tx = 1\n");
  const syntax::Stmt& assign = *model.module().body[0]->as<syntax::StmtIf>().body[0];
  EXPECT_EQ(equals_member(model, assign, kStranding), member(1, {8, 9}, 1, 1, 6, TextRange(10, 11)));
}

// Requires the first statement to be a bare call expression. The result refers into the model's
// tree, so the model must outlive it.
const syntax::Arguments& arguments_of(const SourceContext& model) {
  return model.module().body[0]->as<syntax::StmtExpr>().value->as<syntax::ExprCall>().arguments;
}

// "key" covers bytes 7 to 10 and "=" follows directly, so the gap is the empty range {10, 10}.
// `equals_target` gives no tail; `group_rows` adds the empty one at 11, where the value starts.
TEST(EqualsTarget, KeywordOnItsOwnLineMeasuredOverItsName) {
  SourceContext model = parse_or_die("f(\n    key=value,\n)\n");
  const syntax::Keyword& keyword = arguments_of(model).keywords[0];
  TextRange name = keyword.arg.range;
  // Ending the search at the value's start keeps any "=" inside the value out of reach.
  EXPECT_EQ(equals_target(model, name.start, name.end, name.end, keyword.value->range.start, kStranding),
            member(4, {10, 10}, 3, 3, 3));
  auto groups = group_rows(model, RuleId::kAlignEquals, arguments_of(model), kStranding);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], (Group{member(4, {10, 10}, 3, 3, 3, TextRange(11, 11))}));
}

// The comparison's two "=" characters are bytes 2 and 3. The bounds tried cover both, only the
// second, and only the first.
TEST(EqualsTarget, RefusesComparisonsAndLaterLines) {
  SourceContext model = parse_or_die("x == 1\nf(a\n=1)\n");
  EXPECT_EQ(equals_target(model, 0, 1, 1, 6, kStranding), std::nullopt);
  // Bounds that split the `==` token see no `=` token inside them.
  EXPECT_EQ(equals_target(model, 0, 1, 3, 5, kStranding), std::nullopt);
  EXPECT_EQ(equals_target(model, 0, 1, 1, 3, kStranding), std::nullopt);
  // The call is the second statement here, so `arguments_of`, which reads the first, does not fit.
  const syntax::Keyword& keyword =
      model.module().body[1]->as<syntax::StmtExpr>().value->as<syntax::ExprCall>().arguments.keywords[0];
  TextRange name = keyword.arg.range;
  // A plain "=" does lie between the name and the value, but the line break after "a" separates it
  // from the name, so there is no member.
  EXPECT_EQ(equals_target(model, name.start, name.end, name.end, keyword.value->range.start, kStranding),
            std::nullopt);
}

TEST(GroupRows, Table) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  };
  const Case cases[] = {
      {"a one-line call gives none", "f(a=1, bb=2)\n", {}},
      {"keywords on lines of their own",
       "f(\n"
       "    a=1,\n"
       "    bb=22,\n"
       ")\n",
       {{2, 3}}},
      {"keywords sharing a line have no member",
       "f(\n"
       "    a=1, b=2,\n"
       "    c=3,\n"
       ")\n",
       {{3}}},
      {"a keyword with a three-line value ends its group",
       "f(\n"
       "    a=g(\n"
       "        1,\n"
       "    ),\n"
       "    b=2,\n"
       "    c=3,\n"
       ")\n",
       {{2}, {5, 6}}},
      {"a suppressed keyword between two others keeps them together",
       "f(\n"
       "    a=1,\n"
       "    b=2,  # velin: skip\n"
       "    c=3,\n"
       ")\n",
       {{2, 4}}},
      {"a positional argument ends the group",
       "f(\n"
       "    a=1,\n"
       "    *xs,\n"
       "    c=3,\n"
       ")\n",
       {{2}, {4}}},
      {"** has no member",
       "f(\n"
       "    a=1,\n"
       "    **kw,\n"
       "    c=3,\n"
       ")\n",
       {{2}, {4}}},
      {"a line of two keywords between keywords on lines of their own",
       "f(\n"
       "    a=1,\n"
       "    b=2, c=3,\n"
       "    d=4,\n"
       ")\n",
       {{2}, {4}}},
      {"a keyword sharing the line of a positional argument before it",
       "f(\n"
       "    x, a=1,\n"
       "    b=2,\n"
       "    c=3,\n"
       ")\n",
       {{3, 4}}},
      {"three keywords on one line, then one on its own",
       "f(\n"
       "    a=1, b=2, c=3,\n"
       "    d=4,\n"
       ")\n",
       {{3}}},
      {"carriage-return line endings", "f(\r    a=1,\r    bb=22,\r)\r", {{2, 3}}},
      {"a positional argument on the opening line",
       "f(x,\n"
       "  a=1,\n"
       "  b=2)\n",
       {{2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.text);
    EXPECT_EQ(member_lines(model, group_rows(model, RuleId::kAlignEquals, arguments_of(model), kStranding)),
              c.expected);
  }
}

TEST(GroupEqualTargets, Table) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  };
  const Case cases[] = {
      {"annotated parameters with defaults",
       "def f(\n"
       "    a: int = 1,\n"
       "    bb: str = \"x\",\n"
       "): pass\n",
       {{2, 3}}},
      {"a default without annotation ends the group",
       "def f(\n"
       "    a=1,\n"
       "    b: int = 2,\n"
       "): pass\n",
       {{3}}},
      {"a parameter spanning lines ends its group",
       "def f(\n"
       "    a: int = g(\n"
       "        1),\n"
       "    b: int = 2,\n"
       "    c: int = 3,\n"
       "): pass\n",
       {{2}, {4, 5}}},
      {"a suppressed member is removed afterwards",
       "def f(\n"
       "    a: int = 1,\n"
       "    b: int = 2,  # velin: skip\n"
       "    c: int = 3,\n"
       "): pass\n",
       {{2, 4}}},
      {"parameters sharing a line stand alone", "def f(a: int = 1, b: int = 2): pass\n", {{1}, {1}}},
      {"keyword-only parameters after *",
       "def f(\n"
       "    *,\n"
       "    a: int = 1,\n"
       "    b: int = 2,\n"
       "): pass\n",
       {{3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.text);
    // Each text must begin with a function definition, whose parameter list is dereferenced
    // without a null check.
    const syntax::Parameters& params = *model.module().body[0]->as<syntax::StmtFunctionDef>().parameters;
    EXPECT_EQ(member_lines(model, group_equal_targets(model, RuleId::kAlignEquals, params, kStranding)), c.expected);
  }
}

// Lambda parameters cannot carry annotations in Python, so their defaults never qualify and the
// same grouping returns nothing.
TEST(GroupEqualTargets, LambdaWithoutAnnotationsGivesNone) {
  SourceContext model = parse_or_die("g = lambda a=1, b=2: a\n");
  const auto& lambda = model.module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprLambda>();
  EXPECT_TRUE(group_equal_targets(model, RuleId::kAlignEquals, *lambda.parameters, kStranding).empty());
}

}  // namespace
}  // namespace velin::primitives::equal_targets
