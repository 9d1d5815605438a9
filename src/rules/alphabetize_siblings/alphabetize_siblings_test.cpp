#include "rules/alphabetize_siblings/alphabetize_siblings.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/reserve/moves.h"
#include "rules/alphabetize_siblings/body_plan.h"
#include "source/source_context.h"
#include "source/testing/parsed_context.h"

namespace velin::rules::alphabetize_siblings {
namespace {

/// A parsed source; with cells, a notebook whose last boundary is the text's end.
source::SourceContext parsed_cells(std::string text, source::CellBoundaries cells = {}) {
  if (!cells.empty()) cells.push_back(static_cast<uint32_t>(text.size()));
  return source::testing::parsed_context(std::move(text), std::move(cells));
}

AlphabetizeSiblingsSettings every_switch_on() {
  AlphabetizeSiblingsSettings s;
  s.code_width = 88;
  s.group_imports = s.group_methods = s.sort_definitions = true;
  s.sort_dict_keys = s.sort_docstring_entries = s.sort_dunder_lists = true;
  return s;
}

/// Each fix as the starts of its edits.
std::vector<std::vector<uint32_t>> fix_starts(const std::vector<diagnostics::Fix>& fixes) {
  std::vector<std::vector<uint32_t>> out;
  for (const diagnostics::Fix& fix : fixes) {
    out.emplace_back();
    for (const diagnostics::Edit& e : fix.edits) out.back().push_back(e.range.start);
  }
  return out;
}

TEST(AlphabetizeSiblings, FixesFollowNotebookCells) {
  struct Case {
    const char* name;
    std::string text;
    source::CellBoundaries cells;  // without the text's end
    std::vector<std::vector<uint32_t>> expected;
  };
  const Case cases[] = {
      {"an empty module", "", {}, {}},
      {"nothing to sort", "global a, b\n", {}, {}},
      {"one file, one fix", "global b, a\nglobal d, c\n", {}, {{7, 19}}},
      // Cell 0 "global b, a\n" + separator; cell 1 "global d, c\n" + separator.
      {"two cells, two fixes", "global b, a\n\nglobal d, c\n\n", {0, 13}, {{7}, {20}}},
      {"two edits in one cell of two", "global b, a\nglobal d, c\n\nx = 1\n\n", {0, 25}, {{7, 19}}},
      // Cell 0 "import b\nimport a\n" + separator; cell 1 the same: statements move in each.
      {"statements reordered in two cells",
       "import b\nimport a\n\nimport b\nimport a\n\n",
       {0, 19},
       {{7, 16}, {26, 35}}},
  };
  const AlphabetizeSiblings rule(every_switch_on());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext ctx = parsed_cells(c.text, c.cells);
    EXPECT_EQ(fix_starts(rule.rewrite(ctx)), c.expected);
  }
}

TEST(AlphabetizeSiblings, SuppressedEditsAreDroppedAndTheRestSorted) {
  const source::SourceContext ctx = parsed_cells("global b, a  # velin: skip\nglobal d, c\n");
  std::vector<diagnostics::Edit> edits{diagnostics::Edit::replacement({34, 38}, "c, d"),
                                       diagnostics::Edit::replacement({7, 11}, "a, b")};
  const std::vector<diagnostics::Fix> fixes = cell_fixes(ctx, std::move(edits));
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].edits,
            (std::vector<diagnostics::Edit>{diagnostics::Edit::replacement({34, 38}, "c, d")}));
}

TEST(AlphabetizeSiblings, PlannedSortRangesForecastClassBodies) {
  using primitives::reserve::PlannedEntry;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::vector<PlannedEntry>>> expected;  // keyed by the first statement's text
  };
  const Case cases[] = {
      {"methods swap, the gap stays",
       "class A:\n    x = 1\n    y = 2\n\n    def b(self):\n        pass\n\n    def __init__(self):\n        pass\n",
       {{"x = 1", {{0, false}, {1, true}, {3, false}, {2, false}}}}},
      {"methods swap, but no two rows can form a run",
       "class A:\n    def b(self):\n        pass\n\n    def __init__(self):\n        pass\n", {}},
      {"one-line methods swap beside an attribute, which forms no run with them",
       "class A:\n    x = 1\n    def b(self): pass\n    def a(self): pass\n", {}},
      {"already in order", "class A:\n    def a(self): pass\n    def b(self): pass\n", {}},
      {"a comment leading the moved member",
       "class A:\n    x = 1\n    y = 2\n\n    def b(self):\n        pass\n    # about a\n    def a(self):\n        pass\n",
       {{"x = 1", {{0, false}, {1, true}, {3, false}, {2, true}}}}},
      {"the keep directive", "class A:  # velin: keep\n    def b(self): pass\n    def a(self): pass\n", {}},
      {"attributes keep their order", "class A:\n    b = 1\n    a = 2\n", {}},
      {"module definitions are not forecast", "def b():\n    pass\ndef a():\n    pass\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext ctx = parsed_cells(c.text);
    primitives::reserve::PlannedMoves expected;
    for (const auto& [first, layout] : c.expected) {
      expected[static_cast<uint32_t>(c.text.find(first))] = layout;
    }
    EXPECT_EQ(planned_sort_ranges(every_switch_on(), ctx), expected);
  }
}

// A class body whose order is kept and whose statements only plain lines part (spaces, tabs
// and "\n") is forecast without its blocks: it gets the layout the full planner gives it, which
// is none, and so do the kept bodies the shortcut leaves to the blocks.
TEST(AlphabetizeSiblings, KeptClassBodiesForecastAsTheFullPlanner) {
  struct Case {
    const char* name;
    std::string text;
    source::CellBoundaries cells;
  };
  const Case cases[] = {
      {"plain lines",
       "class A:\n    x = 1\n    y = 2\n\n    def a(self):\n        pass\n\n    def b(self):\n        pass\n",
       {}},
      {"trailing spaces and a blank line of spaces",
       "class A:\n    x = 1   \n    y = 2\n    \n    def a(self): pass\n",
       {}},
      {"tab indentation", "class A:\n\tx = 1\n\ty = 2\n\tdef a(self): pass\n", {}},
      {"a nested suite",
       "class A:\n    if X:\n        x = 1\n        y = 2\n    else:\n        x = 2\n        y = 1\n",
       {}},
      {"a comment above a statement", "class A:\n    x = 1\n    # about y\n    y = 2\n", {}},
      {"a comment joining the block above", "class A:\n    x = 1\n        # more on x\n    y = 2\n", {}},
      {"a trailing comment", "class A:\n    x = 1  # x\n    y = 2\n", {}},
      {"statements sharing a line", "class A:\n    x = 1; y = 2\n    z = 3\n", {}},
      {"\\r\\n line breaks", "class A:\r\n    x = 1\r\n    y = 2\r\n\r\n    def a(self): pass\r\n", {}},
      {"lone \\r line breaks", "class A:\r    x = 1\r    y = 2\r    def a(self): pass\r", {}},
      {"a form feed", "class A:\n    x = 1\n\f\n    y = 2\n", {}},
      {"notebook cells", "class A:\n    x = 1\n    y = 2\n\nclass B:\n    x = 1\n    y = 2\n", {0, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext ctx = parsed_cells(c.text, c.cells);
    const primitives::reserve::PlannedMoves fast = planned_sort_ranges(every_switch_on(), ctx);
    EXPECT_EQ(fast, planned_sort_ranges_walking_every_read(every_switch_on(), ctx));
    EXPECT_TRUE(fast.empty());
  }
}

// The forecast counts lines as the line index does: a "\r\n" is one line break, and so is a
// lone "\r". The same class written with either gives the same layouts, at the same statements.
TEST(AlphabetizeSiblings, PlannedSortRangesReadEveryLineBreak) {
  const char* texts[] = {
      "class A:\n    x = 1\n    y = 2\n\n    def b(self):\n        pass\n\n    def __init__(self):\n        "
      "pass\n",
      "class A:\n    x = 1\n    y = 2\n\n    def b(self):\n        pass\n    # about a\n    def a(self):\n   "
      "     pass\n",
      "class A:\n    x = 1\n    y = 2\n    def a(self): pass\n    def b(self): pass\n",
      "class A:\n    x = 1\n    # a note\n\n    y = 2\n\n\n    def a(self): pass\n",
      "class A:\n    x = 1; y = 2\n    z = 3\n    def b(self): pass\n    def a(self): pass\n",
  };
  // Each layout with the text of its body's first statement.
  const auto layouts = [](const std::string& text) {
    std::vector<std::pair<std::string, std::vector<primitives::reserve::PlannedEntry>>> out;
    const source::SourceContext ctx = parsed_cells(text);
    for (const auto& [start, layout] : planned_sort_ranges(every_switch_on(), ctx)) {
      out.emplace_back(text.substr(start, 5), layout);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  };
  const auto with_breaks = [](std::string text, std::string_view line_break) {
    std::string out;
    for (char c : text) {
      if (c == '\n') {
        out += line_break;
      } else {
        out += c;
      }
    }
    return out;
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto expected = layouts(text);
    EXPECT_EQ(layouts(with_breaks(text, "\r\n")), expected);
    EXPECT_EQ(layouts(with_breaks(text, "\r")), expected);
  }
  // The first text forecasts a change; the fourth, in order, none.
  EXPECT_FALSE(layouts(texts[0]).empty());
  EXPECT_TRUE(layouts(texts[3]).empty());
}

TEST(AlphabetizeSiblings, SortMovesReachTheColumnsSeam) {
  source::SourceContext ctx =
      parsed_cells("class A:\n    x = 1\n    y = 2\n\n    def b(self):\n        pass\n\n    def a(self):\n        pass\n");
  Reservations reservations;
  EXPECT_TRUE(primitives::reserve::planned_moves(reservations, ctx).empty());
  reservations.sorts = every_switch_on();
  EXPECT_TRUE(primitives::reserve::planned_moves(reservations, ctx).empty());  // no forecasters
  source::Forecasters table;
  add_forecasters(table);
  ctx.set_forecasters(table);
  EXPECT_EQ(primitives::reserve::planned_moves(reservations, ctx).size(), 1u);
}

/// The blocks of `moves` whose first statement starts at or after `from`, keyed relative to it.
primitives::reserve::PlannedMoves moves_after(const primitives::reserve::PlannedMoves& moves, uint32_t from) {
  primitives::reserve::PlannedMoves out;
  for (const auto& [start, layout] : moves) {
    if (start >= from) out[start - from] = layout;
  }
  return out;
}

// A plan kept from the last model is taken again only while everything it read is unchanged:
// the text of its top-level statement and the module facts. In each case the class `C` reads the
// same in both texts, but a module fact differs and changes its plan; taking the kept plan would
// give the plan of `before`, which a fresh planning of `after` does not (so a memo blind to that
// fact fails the first expectation).
TEST(AlphabetizeSiblings, KeptPlansFollowTheModuleFacts) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // `a`'s annotation reads `b`, which holds it below `b` unless annotations are not evaluated.
  const std::string c =
      "class C(Base):\n    x = 1\n    y = 2\n\n    def b(self):\n        pass\n\n    def a(self, v: b):\n        pass\n";
  const std::vector<Case> cases = {
      {"annotations stop being evaluated", "import enum\n\n\n" + c, "from __future__ import annotations\n\n\n" + c},
      {"annotations are evaluated again", "from __future__ import annotations\n\n\n" + c, "import enum\n\n\n" + c},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const source::SourceContext before = parsed_cells(k.before);
    const source::SourceContext after = parsed_cells(k.after);
    primitives::reserve::PlanMemo kept;
    const auto planned_before = planned_sort_ranges(every_switch_on(), before, {.next = &kept});
    EXPECT_EQ(planned_before, planned_sort_ranges(every_switch_on(), before));
    primitives::reserve::PlanMemo next;
    const primitives::reserve::KeptText before_text(before.text());
    const auto carried = planned_sort_ranges(
        every_switch_on(), after, {.previous = &kept, .next = &next, .previous_text = &before_text});
    const auto fresh = planned_sort_ranges(every_switch_on(), after);
    EXPECT_EQ(carried, fresh);
    // The fact matters: the class's plan differs between the two texts.
    EXPECT_NE(moves_after(planned_before, static_cast<uint32_t>(k.before.find("class C"))),
              moves_after(fresh, static_cast<uint32_t>(k.after.find("class C"))));
  }
}

// An edit elsewhere in the module leaves a class's kept plan in use, moved with its text; an
// edit inside the class plans it again.
TEST(AlphabetizeSiblings, KeptPlansAreTakenForUnchangedStatements) {
  const std::string first = "x = 1\n\n\nclass A:\n    b = 1\n    a = 2\n\n\nclass B:\n    d = 1\n    c = 2\n";
  const source::SourceContext before = parsed_cells(first);
  primitives::reserve::PlanMemo kept;
  (void)planned_sort_ranges(every_switch_on(), before, {.next = &kept});
  ASSERT_EQ(kept.stretches.size(), 3u);  // `x = 1` with an empty plan

  const std::string second = "x = 22\n\n\nclass A:\n    b = 1\n    a = 2\n\n\nclass B:\n    d = 1\n    cc = 2\n";
  const source::SourceContext after = parsed_cells(second);
  primitives::reserve::PlanMemo next;
  const primitives::reserve::KeptText before_text(before.text());
  const auto carried = planned_sort_ranges(every_switch_on(), after,
                                           {.previous = &kept, .next = &next, .previous_text = &before_text});
  EXPECT_EQ(carried, planned_sort_ranges(every_switch_on(), after));
  ASSERT_EQ(next.stretches.size(), 3u);
  size_t shared = 0;
  for (const auto& [key, plan] : next.stretches) {
    for (const auto& [old_key, old_plan] : kept.stretches) shared += plan.plan == old_plan.plan ? 1 : 0;
  }
  EXPECT_EQ(shared, 1u);  // class A's, not class B's
}

}  // namespace
}  // namespace velin::rules::alphabetize_siblings
