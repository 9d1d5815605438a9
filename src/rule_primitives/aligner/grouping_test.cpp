// Groups cut from constructs, as the lines of their members, and the run tests.
#include "rule_primitives/aligner/grouping.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/aligner/test_members.h"
#include "source/lines.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::aligner {
namespace {

using rules::RuleId;
using source::SourceContext;
using source::reparse::testing::parse_or_die;
using testing::member;
using testing::member_lines;
using Lines = std::vector<std::vector<size_t>>;

// Passed to the builders and the comment cursor in these tests, so bracket padding is left out of
// the compact widths they measure.
const Stranding kStranding{.enabled = true};

// A run is alignable when it has at least two members, on different lines, with the same
// indentation. Each rejected row breaks one of these conditions.
TEST(IsAlignableRun, Table) {
  struct Case {
    const char* name;
    std::vector<AlignMember> members;
    bool expected;
  };
  // The offsets fit together: indent 4 from line start 0 puts one column of code at 4 and its gap
  // at 5, and the second line does the same from 10, with its gap at 15. In the last row, indent 8
  // from 10 puts the code at 18 and the gap at 19.
  const Case cases[] = {
      {"empty", {}, false},
      {"one member", {member(4, {5, 6}, 1, 1, 0)}, false},
      {"two lines, one indentation", {member(4, {5, 6}, 1, 1, 0), member(4, {15, 16}, 1, 1, 10)}, true},
      {"two members on one line", {member(4, {5, 6}, 1, 1, 0), member(4, {8, 9}, 1, 1, 0)}, false},
      {"different indentation", {member(4, {5, 6}, 1, 1, 0), member(8, {19, 20}, 1, 1, 10)}, false},
  };
  for (const Case& c : cases) {
    // The cases share one expectation line, so a failure can only be told apart by the case name
    // in the trace.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_alignable_run(c.members), c.expected);
  }
}

/// The trailing comments of a model: those with code before them on their line.
std::vector<TextRange> trailing_comments(const SourceContext& model) {
  std::vector<TextRange> out;
  for (TextRange comment : model.comment_ranges()) {
    // An own-line comment is dropped here, before grouping, so its line later looks to the cursor
    // like a line without a comment and splits the group.
    if (!source::is_own_line_offset(model.text(), comment.start)) out.push_back(comment);
  }
  return out;
}

TEST(NextAlignmentGroup, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> cells;  // notebook cell starts; empty for a script
    // One inner list per group, holding the line number of each member, counted from 1.
    Lines expected;
  };
  const Case cases[] = {
      {"consecutive lines",
       "x = 1  # a\n"
       "yy = 2  # b\n",
       {},
       {{1, 2}}},
      {"a blank line starts a new group",
       "x = 1  # a\n"
       "y = 2  # b\n"
       "\n"
       "z = 3  # c\n",
       {},
       {{1, 2}, {4}}},
      {"a line without a comment starts a new group",
       "x = 1  # a\n"
       "y = 2\n"
       "z = 3  # c\n",
       {},
       {{1}, {3}}},
      {"notebook cells cut the comments into chunks",
       "x = 1  # a\n"
       "y = 2  # b\n"
       "z = 3  # c\n",
       {0, 11},
       {{1}, {2, 3}}},
      {"a suppressed line is skipped without splitting",
       "x = 1  # a\n"
       "y = 2  # velin: skip\n"
       "z = 3  # c\n",
       {},
       {{1, 3}}},
      {"own-line comments are not trailing comments",
       "x = 1  # a\n"
       "# own\n"
       "z = 3  # c\n",
       {},
       {{1}, {3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same text is parsed as a notebook only when the case gives cell starts, so the other
    // rows run through the script path.
    SourceContext model = parse_or_die(c.text, c.cells.empty() ? source::SourceKind::kPython : source::SourceKind::kNotebook,
                                       c.cells);
    std::vector<TextRange> comments = trailing_comments(model);
    // The cursor keeps the position between calls. Each call to next_alignment_group hands out the
    // next group, and an empty result ends the loop below.
    CommentGroups cursor(model, comments, kStranding, RuleId::kAlignComments);
    std::vector<Group> groups;
    while (auto group = next_alignment_group(cursor)) groups.push_back(std::move(*group));
    EXPECT_EQ(member_lines(model, groups), c.expected);
  }
}

// Works only for texts whose first statement assigns a dict display. The result refers into the
// model's syntax tree, so the model must outlive it.
const syntax::ExprDict& dict_of(const SourceContext& model) {
  return model.module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprDict>();
}

// Two colons on one line can't share a column, so such entries become groups of one and their line
// number appears once per entry, as in {4}, {4}. An entry without a key colon or with a suppressed
// line is passed over, whereas a blank or comment line between entries splits.
TEST(DictColonGroups, Table) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  };
  const Case cases[] = {
      {"one entry per line",
       "d = {\n"
       "    \"a\": 1,\n"
       "    \"bb\": 2,\n"
       "}\n",
       {{2, 3}}},
      {"entries sharing a line stand alone",
       "d = {\n"
       "    \"a\": 1,\n"
       "    \"bb\": 2,\n"
       "    \"c\": 3, \"d\": 4,\n"
       "}\n",
       {{2, 3}, {4}, {4}}},
      {"a one-line display",
       "d = {\"a\": 1, \"b\": 2}\n",
       {{1}, {1}}},
      {"a ** entry is skipped without splitting",
       "d = {\n"
       "    \"a\": 1,\n"
       "    **rest,\n"
       "    \"b\": 2,\n"
       "}\n",
       {{2, 4}}},
      {"a value on the next line keeps the colon member",
       "d = {\n"
       "    \"a\":\n"
       "        1,\n"
       "    \"b\": 2,\n"
       "}\n",
       {{2, 4}}},
      {"a suppressed line is skipped without splitting",
       "d = {\n"
       "    \"a\": 1,\n"
       "    \"b\": 2,  # velin: skip\n"
       "    \"c\": 3,\n"
       "}\n",
       {{2, 4}}},
      {"a blank line splits",
       "d = {\n"
       "    \"a\": 1,\n"
       "\n"
       "    \"b\": 2,\n"
       "}\n",
       {{2}, {4}}},
      {"a comment line splits",
       "d = {\n"
       "    \"a\": 1,\n"
       "    # note\n"
       "    \"b\": 2,\n"
       "}\n",
       {{2}, {4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.text);
    EXPECT_EQ(member_lines(model, dict_colon_groups(model, RuleId::kAlignColons, dict_of(model), kStranding)),
              c.expected);
  }
}

// Checks the whole member and not just its line, since the tail of such a colon spans a newline.
TEST(DictColonGroups, ValueOnTheNextLineHasALineBreakInItsTail) {
  SourceContext model = parse_or_die("d = {\n    \"a\":\n        1,\n}\n");
  auto groups = dict_colon_groups(model, RuleId::kAlignColons, dict_of(model), kStranding);
  // These are assertions rather than expectations because the comparison below indexes
  // groups[0][0], which must exist.
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].size(), 1u);
  // The second line starts at 6, the key fills 10 to 13 and the colon sits at 13 with an empty
  // gap. The tail runs from 14, the newline, over eight spaces to the value at 23.
  EXPECT_EQ(groups[0][0], member(4, {13, 13}, 3, 3, 6, TextRange(14, 23)));
}

// Unlike dict entries, parameters on one line do group together: a and bb give {1, 1}. A parameter
// without an annotation cuts the stretch, so d stands alone after c, but a suppressed one is
// removed and its neighbours stay together.
TEST(ParameterColonGroups, Table) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  };
  const Case cases[] = {
      {"one line: stretches cut at unannotated parameters",
       "def f(a: int, bb: str, c, d: int): pass\n",
       {{1, 1}, {1}}},
      {"one per line, *args cuts",
       "def f(\n"
       "    a: int,\n"
       "    bb: str = \"x\",\n"
       "    *args,\n"
       "    c: int,\n"
       "): pass\n",
       {{2, 3}, {5}}},
      {"annotated *args and **kwargs take part",
       "def f(\n"
       "    *args: int,\n"
       "    **kwargs: str,\n"
       "): pass\n",
       {{2, 3}}},
      {"a suppressed member is removed",
       "def f(\n"
       "    a: int,\n"
       "    b: int,  # velin: skip\n"
       "    c: int,\n"
       "): pass\n",
       {{2, 4}}},
      {"no annotations", "def f(a, b): pass\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.text);
    // Each text must start with a function definition, since its first statement is read as one.
    const syntax::Parameters& params = *model.module().body[0]->as<syntax::StmtFunctionDef>().parameters;
    EXPECT_EQ(member_lines(model, parameter_colon_groups(model, RuleId::kAlignColons, params, kStranding)),
              c.expected);
  }
}

TEST(RetainUnsuppressed, KeepsOrderAndDropsSuppressedLines) {
  SourceContext model = parse_or_die("x = 1  # a\ny = 2  # velin: skip[align-comments]\nz = 3  # c\n");
  Group group;
  for (TextRange comment : model.comment_ranges()) group.push_back(measure_member(model, comment.start, kStranding));
  // The copy has to be taken before the first filter, which edits its group in place.
  Group for_other_rule = group;
  retain_unsuppressed(model, group, RuleId::kAlignComments);
  EXPECT_EQ(member_lines(model, std::vector<Group>{group}), (Lines{{1, 3}}));
  retain_unsuppressed(model, for_other_rule, RuleId::kAlignEquals);
  EXPECT_EQ(member_lines(model, std::vector<Group>{for_other_rule}), (Lines{{1, 2, 3}}));
}

}  // namespace
}  // namespace velin::primitives::aligner
