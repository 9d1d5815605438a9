// Members measured at their anchors: widths, gaps, tails, and the lines they refuse.
#include "rule_primitives/aligner/members.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "rule_primitives/aligner/test_members.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::aligner {
namespace {

using source::SourceContext;
using source::reparse::testing::parse_or_die;
using testing::member;
using testing::offset_of;

// Makes the measured compact widths leave out bracket padding. One MeasureMember case passes a
// default Stranding instead, to show the width without that deduction.
const Stranding kStranding{.enabled = true};

TEST(GapBefore, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string anchor;  // the gap ends where this text first starts
    // A half-open byte range, whose end is the anchor's own offset.
    TextRange expected;
  };
  // The byte-order mark takes three bytes, so with two spaces after it the gap is [3, 5), and with
  // none it is the empty range at 3. In the indented comment case, the walk stops at 6, just after
  // the newline of the first line.
  const Case cases[] = {
      {"spaces", "x   = 1\n", "=", {1, 4}},
      {"tab and form feed", "x\t\f= 1\n", "=", {1, 3}},
      {"no whitespace", "x=1\n", "=", {1, 1}},
      {"stops at the line start", "if a:\n    # c\n    pass\n", "# c", {6, 10}},
      {"never into a byte-order mark", "\xEF\xBB\xBF  # c\nx = 1\n", "# c", {3, 5}},
      {"a mark alone before the anchor", "\xEF\xBB\xBF# c\nx = 1\n", "# c", {3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.text);
    EXPECT_EQ(gap_before(model, offset_of(model, c.anchor)), c.expected);
  }
}

// Compares whole members, so a wrong shift or an unexpected tail fails a case just as a wrong
// width does.
TEST(MeasureMember, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string anchor;
    // Given per case because the same text, "x = f( 1 )  # c", is measured twice: the compact
    // width is 8 with stranding enabled and 10 without.
    Stranding stranding;
    AlignMember expected;
  };
  // Gaps and line starts count bytes, widths count columns. The two wide characters take six bytes
  // but four columns, so the code ends at byte 12 with a width of 10. In the CRLF case, the first
  // line and its two-byte ending take 7 bytes, so the second line starts at 7.
  const Case cases[] = {
      {"a trailing comment", "x = 1    # c\n", "#", kStranding, member(0, {5, 9}, 5, 5, 0)},
      {"a comment on its own line: empty code, the indentation is gap",
       "if a:\n"
       "    # c\n"
       "    pass\n",
       "#", kStranding, member(0, {6, 10}, 0, 0, 6)},
      {"a tab counts one column in the indentation",
       "if a:\n"
       "\tx = 1  # c\n",
       "#", kStranding, member(1, {12, 14}, 5, 5, 6)},
      {"a tab before the anchor is gap", "x = 1\t# c\n", "#", kStranding, member(0, {5, 6}, 5, 5, 0)},
      {"a byte-order mark is in no width", "\xEF\xBB\xBFx = 1  # c\n", "#", kStranding, member(0, {8, 10}, 5, 5, 3)},
      {"wide characters count two columns", "s = \"\xE6\xBC\xA2\xE5\xAD\x97\"  # c\n", "#", kStranding,
       member(0, {12, 14}, 10, 10, 0)},
      {"bracket padding leaves the compact width", "x = f( 1 )  # c\n", "#", kStranding,
       member(0, {10, 12}, 8, 10, 0)},
      {"without stranding compact equals code", "x = f( 1 )  # c\n", "#", Stranding{}, member(0, {10, 12}, 10, 10, 0)},
      {"padding inside an f-string field stays", "x = f\"{ 1 }\"  # c\n", "#", kStranding,
       member(0, {12, 14}, 12, 12, 0)},
      {"a second line after CRLF", "x = 1\r\ny = 22  # c\r\n", "#", kStranding, member(0, {13, 15}, 6, 6, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.text);
    EXPECT_EQ(measure_member(model, offset_of(model, c.anchor), c.stranding), c.expected);
  }
}

// The builders take different arguments, so each case wraps its call in a function of the model
// alone and one loop can run them together.
TEST(AnchorMembers, Table) {
  using Build = std::function<std::optional<AlignMember>(const SourceContext&)>;
  // The return type is spelled out because a lambda would otherwise deduce a value and return a
  // copy of the statement instead of a reference into the model.
  auto statement = [](const SourceContext& m, size_t i) -> const syntax::Stmt& { return *m.module().body[i]; };
  auto first_parameter = [](const SourceContext& m, size_t i) -> const syntax::Parameter& {
    // Needs a text whose first statement is a function definition with more than i parameters in
    // its args list.
    return m.module().body[0]->as<syntax::StmtFunctionDef>().parameters->args[i].parameter;
  };
  struct Case {
    const char* name;
    std::string text;
    Build build;
    // An empty value means the builder must refuse the text.
    std::optional<AlignMember> expected;
  };
  // In "def f( a: int)" the code before the colon is 8 wide, but the space after the open bracket
  // counts as padding although the bracket closes only after the anchor, so the compact width is
  // 7. In the last case, the number 12 starts at 4 inside the range and ends at 6, past its limit
  // of 5, so it is not found.
  const Case cases[] = {
      {"an annotation colon with a value", "name: int = 1\n",
       [&](const SourceContext& m) { return annotation_colon_member(m, statement(m, 0), kStranding); },
       member(0, {4, 4}, 4, 4, 0, TextRange(5, 6))},
      {"an annotation colon without a value: the tail is the blank after the colon", "x: int\n",
       [&](const SourceContext& m) { return annotation_colon_member(m, statement(m, 0), kStranding); },
       member(0, {1, 1}, 1, 1, 0, TextRange(2, 3))},
      {"a parenthesized annotation: the tail runs to its parenthesis", "x :  (int)\n",
       [&](const SourceContext& m) { return annotation_colon_member(m, statement(m, 0), kStranding); },
       member(0, {1, 2}, 1, 1, 0, TextRange(3, 5))},
      {"a colon on a later line than the target", "(x\n): int\n",
       [&](const SourceContext& m) { return annotation_colon_member(m, statement(m, 0), kStranding); },
       std::nullopt},
      {"not an annotated assignment", "x = 1\n",
       [&](const SourceContext& m) { return annotation_colon_member(m, statement(m, 0), kStranding); },
       std::nullopt},
      {"a parameter colon", "def f(\n    bb:  str,\n): pass\n",
       [&](const SourceContext& m) { return parameter_colon_member(m, first_parameter(m, 0), kStranding); },
       member(4, {13, 13}, 2, 2, 7, TextRange(14, 16))},
      {"a parenthesized parameter annotation: the tail runs to its parenthesis", "def f(a:  (int)): pass\n",
       [&](const SourceContext& m) { return parameter_colon_member(m, first_parameter(m, 0), kStranding); },
       member(0, {7, 7}, 7, 7, 0, TextRange(8, 10))},
      {"a parameter on the signature's line counts the code before it", "def f( a: int): pass\n",
       [&](const SourceContext& m) { return parameter_colon_member(m, first_parameter(m, 0), kStranding); },
       member(0, {8, 8}, 7, 8, 0, TextRange(9, 10))},
      {"a parameter without annotation", "def f(a=1): pass\n",
       [&](const SourceContext& m) { return parameter_colon_member(m, first_parameter(m, 0), kStranding); },
       std::nullopt},
      {"an import keyword", "from a.b   import c\n",
       [&](const SourceContext& m) {
         const syntax::Stmt& s = statement(m, 0);
         // The whole statement is searched for the keyword and its start doubles as the line
         // position, so the gap [8, 11) lies between the module name and the keyword.
         return import_member(m, s.range.start, s.range.start, s.range.end, kStranding);
       },
       member(0, {8, 11}, 8, 8, 0)},
      {"an import keyword on a later line", "from a.b \\\n    import c\n",
       [&](const SourceContext& m) {
         const syntax::Stmt& s = statement(m, 0);
         // The keyword does lie inside the searched range here. The refusal comes from the line
         // break between the statement's start and the keyword.
         return import_member(m, s.range.start, s.range.start, s.range.end, kStranding);
       },
       std::nullopt},
      {"no token of the kind in the range", "x = 1\n",
       [&](const SourceContext& m) { return token_member(m, 0, 0, 5, syntax::TokenKind::kColon, kStranding); },
       std::nullopt},
      {"a token must end inside the range", "x = 12\n",
       [&](const SourceContext& m) { return token_member(m, 0, 0, 5, syntax::TokenKind::kInt, kStranding); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.text);
    // Comparing optionals covers both outcomes: a member where none was expected fails as well as
    // a missing one.
    EXPECT_EQ(c.build(model), c.expected);
  }
}

#if defined(VELIN_DEBUG_CHECKS)
// Compiled only with debug checks on, since without them check_member wouldn't stop the program
// and the death expectations would fail.
TEST(CheckMember, StopsOnABrokenMember) {
  // The lines start at 0 and 6, with the first newline at 5; the offsets below are chosen against
  // these.
  const std::string text = "x = 1\ny = 2\n";
  // The line start 2 lies after the gap's start at 1.
  EXPECT_DEATH(check_member(text, member(0, {1, 2}, 1, 1, 2)), "invariant: an aligner member's gap starts on its line");
  // The span from line start 0 to the gap's end at 8 takes in the newline at 5.
  EXPECT_DEATH(check_member(text, member(0, {7, 8}, 1, 1, 0)), "invariant: no line break between");
  // The tail starts at 1, before the gap ends at 2.
  EXPECT_DEATH(check_member(text, member(0, {1, 2}, 1, 1, 0, TextRange(1, 3))), "invariant: an aligner member's tail");
  // A valid member must pass silently: its tail starts at 3, after the gap's end at 2. A stop here
  // would end the test program.
  check_member(text, member(0, {1, 2}, 1, 1, 0, TextRange(3, 4)));
}
#endif

}  // namespace
}  // namespace velin::primitives::aligner
