/*
 * Checks run finding, the `__future__` test and the swap test on parsed snippets and hand-made
 * bindings. Both run finders get the same bodies, which shows their different treatment of single
 * imports; ranges that cut a run are tried separately. The swap cases are held against a plain
 * check of pairs as well as a written answer.
 */
#include "primitives/imports/runs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::imports {
namespace {

syntax::ParsedModule parsed(const std::string& text) { return source::testing::ParsedFixture::parse(text); }

// Drains one cursor until it reports none. The cursor borrows `ranges` as a span, so the parameter
// has to live through the loop.
std::vector<IndexRange> all_runs(source::Statements statements, std::vector<IndexRange> ranges) {
  std::vector<IndexRange> out;
  ImportRunCursor cursor{statements, ranges};
  while (auto run = next_import_run(cursor)) out.push_back(*run);
  return out;
}

TEST(ImportRuns, Runs) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<size_t>> runs;
    std::vector<IndexRange> long_runs;
  };
  // Runs list statement indices and long runs are half-open, so `{0, 1}` and `{0, 2}` name the
  // same two imports. The nested `import b` has no index here: the `if` at 1 parts 0 from 2 and 3.
  const Case cases[] = {
      {"one line, one run of two", "import a; import b\n", {{0, 1}}, {{0, 2}}},
      {"a statement between", "import a\nx = 1\nimport b\n", {{0}, {2}}, {}},
      {"comments and blank lines do not break",
       "import a\n"
       "# comment\n"
       "\n"
       "from b import c\n",
       {{0, 1}},
       {{0, 2}}},
      {"an if block ends the run",
       "import a\n"
       "if TYPE_CHECKING:\n"
       "    import b\n"
       "import c\n"
       "import d\n",
       {{0}, {2, 3}},
       {{2, 4}}},
      {"no imports", "x = 1\n", {}, {}},
      {"empty", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    syntax::ParsedModule m = parsed(c.text);
    source::Statements body = source::statements_of(m.module->body);
    EXPECT_EQ(import_runs(body), c.runs);
    EXPECT_EQ(all_runs(body, {{0, body.size()}}), c.long_runs);
  }
}

TEST(ImportRuns, RangesCutRuns) {
  syntax::ParsedModule m = parsed("import a\nimport b\nimport c\nimport d\nimport e\n");
  source::Statements body = source::statements_of(m.module->body);
  // The range boundaries cut the run of five; `{4, 5}` holds one import, too few to report.
  EXPECT_EQ(all_runs(body, {{0, 2}, {2, 4}, {4, 5}}), (std::vector<IndexRange>{{0, 2}, {2, 4}}));
  EXPECT_EQ(all_runs(body, {{0, 1}, {1, 5}}), (std::vector<IndexRange>{{1, 5}}));
}

TEST(ImportRuns, FutureAnnotations) {
  struct Case {
    const char* text;
    bool expected;
  };
  // The imported name counts, not its alias. The leading dot gives level 1, which is not the real
  // `__future__`, and an import under `if` belongs to a nested suite.
  const Case cases[] = {
      {"from __future__ import annotations as ann\n", true},
      {"from __future__ import division, annotations\n", true},
      {"from .__future__ import annotations\n", false},
      {"if x:\n    from __future__ import annotations\n", false},
      {"from __future__ import division\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    syntax::ParsedModule m = parsed(c.text);
    EXPECT_EQ(has_future_annotations(source::statements_of(m.module->body)), c.expected);
  }
}

// The one-scan answer against every swapped pair.
TEST(ImportRuns, SwapsACommonBinding) {
  struct Case {
    const char* name;
    std::vector<BoundNames> bound;
    std::vector<size_t> positions;
    bool expected;
  };
  const BoundNames a{{"a"}, false};
  const BoundNames b{{"b"}, false};
  const BoundNames ab{{"a", "b"}, false};
  const BoundNames star{{"*"}, true};
  // `positions[k]` is the new place of statement k. In {a, b, a} with {1, 0, 2} only the first two
  // trade places, and they share no name; {2, 1, 0} swaps the two `a` statements as well.
  const std::vector<Case> cases = {
      {"no swap", {a, a}, {0, 1}, false},
      {"a swap of one name", {a, a}, {1, 0}, true},
      {"a swap of different names", {a, b}, {1, 0}, false},
      {"a common name among several", {ab, b}, {1, 0}, true},
      {"the common name kept in order", {a, b, a}, {1, 0, 2}, false},
      {"a swap across a statement between", {a, b, a}, {2, 1, 0}, true},
      {"a star swapped with anything", {a, star}, {1, 0}, true},
      {"a star that stays in place", {a, b, star}, {1, 0, 2}, false},
      {"a name bound twice by one statement", {ab, BoundNames{{"a", "a"}, false}}, {0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Quadratic reference: a pair is swapped when the earlier statement gets the later position.
    // Comparing it with `expected` too tells a wrong table entry from a wrong scan.
    bool pairwise = false;
    for (size_t i = 0; i < c.bound.size(); ++i) {
      for (size_t j = i + 1; j < c.bound.size(); ++j) {
        pairwise = pairwise || (c.positions[i] > c.positions[j] && bind_a_common_name(c.bound[i], c.bound[j]));
      }
    }
    EXPECT_EQ(pairwise, c.expected);
    EXPECT_EQ(swaps_a_common_binding(c.bound, c.positions), c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::imports
