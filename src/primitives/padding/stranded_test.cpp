// The carry of the "stranded" analysis across an incremental reparse.
#include "primitives/padding/stranded.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::padding {
namespace {

using edit::Edit;
using source::SourceContext;
using syntax::TextRange;
namespace testing = source::reparse::testing;

/// Finds every double space inside the ranges and deletes its first character.
std::vector<Edit> stranded_in_windows(const int& settings, const SourceContext& model,
                                      std::span<const TextRange> ranges) {
  EXPECT_EQ(settings, 42);
  std::vector<Edit> out;
  for (TextRange range : ranges) {
    for (size_t at = model.text().find("  ", range.start); at != std::string::npos && at + 2 <= range.end;
         at = model.text().find("  ", at + 2)) {
      out.push_back(Edit::deletion(TextRange(static_cast<uint32_t>(at), static_cast<uint32_t>(at + 1))));
    }
  }
  return out;
}

struct TestStranded : StrandedFacet<TestStranded, int, &stranded_in_windows> {};

TEST(Carry, StrandedEditsAreCarriedOutsideWindowsAndFoundAgainInside) {
  const std::string text = "a = [1,  2]\nb = 2\nc = [3,  4]\n";
  SourceContext old = testing::parse_or_die(text);
  std::vector<Edit> pending{Edit::deletion({7, 8}), Edit::deletion({13, 14}), Edit::deletion({25, 26})};
  source::put_facet<TestStranded>(old, 42, TestStranded{{pending}});
  // Edit `b = 2` (a window of its own, up to `c`): the padding inside `a` and `c` moves with the
  // edit (found again, as the refresh covers the neighbours on directly following lines); the
  // one inside the window is dropped and not found again.
  std::vector<Edit> edits{Edit::replacement({16, 17}, "22")};
  auto got = testing::reparse_with_edits(std::move(old), edits);
  ASSERT_TRUE(got);
  source::FacetView<TestStranded> slot = source::peek_facet<TestStranded>(*got);
  ASSERT_TRUE(slot);
  EXPECT_EQ(*slot.key(), 42);
  const std::vector<Edit>& carried = slot.analysis->edits;
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].range, TextRange(7, 8));
  EXPECT_EQ(carried[1].range, TextRange(26, 27));
}

// A carried facet equals the one rebuilt over the new text: edits outside the window move with
// the batch, the window's own are detected anew.
TEST(Carry, CarriedStrandedEqualsARebuild) {
  const std::string text = "a = [1,  2]\nb = [5,  6]\nc = [3,  4]\n";
  auto build = [](const int& key, const SourceContext& model) {
    std::vector<Edit> edits;
    for (const syntax::Stmt* s : model.module().body) {
      for (Edit& e : stranded_in_windows(key, model, std::span<const TextRange>(&s->range, 1))) {
        edits.push_back(std::move(e));
      }
    }
    return TestStranded{{std::move(edits)}};
  };
  SourceContext old = testing::parse_or_die(text);
  const source::FacetRef<TestStranded> before =
      source::facet<TestStranded>(old, 42, [&](const int& key) { return build(key, old); });
  ASSERT_EQ(before->edits.size(), 3u);
  // `b = [5,  6]` becomes `bb = [55,  6]`: its padding moves inside the window.
  std::vector<Edit> edits{Edit::replacement({12, 13}, "bb"), Edit::replacement({17, 18}, "55")};
  auto got = testing::reparse_with_edits(std::move(old), edits);
  ASSERT_TRUE(got);
  int builds = 0;
  const source::FacetRef<TestStranded> carried = source::facet<TestStranded>(*got, 42, [&](const int& key) {
    ++builds;
    return build(key, *got);
  });
  EXPECT_EQ(builds, 0);
  EXPECT_TRUE(carried.from_slot);
  SourceContext fresh = testing::parse_or_die(std::string(got->text()));
  EXPECT_EQ(carried->edits, build(42, fresh).edits);
}

// The refresh ranges: a window grows to the top-level statements around it and the chains of
// statements on directly following lines; a blank line stops the chain.
TEST(Carry, RefreshRangesCoverTheNeighbouringChain) {
  const std::string text = "a = 1\nb = 2\nc = 3\n\nd = 4\n\n\ne = 5\n";
  SourceContext model = testing::parse_or_die(text);
  const TextRange in_b[] = {TextRange(6, 11)};
  EXPECT_EQ(stranded_refresh_ranges(model, in_b), std::vector<TextRange>{TextRange(0, 17)});
  // A window over the blank lines between `d` and `e` reaches both.
  const TextRange between[] = {TextRange(25, 27)};
  EXPECT_EQ(stranded_refresh_ranges(model, between), std::vector<TextRange>{TextRange(19, 32)});
  // Two windows whose ranges meet are merged.
  const TextRange both[] = {TextRange(0, 1), TextRange(12, 13)};
  EXPECT_EQ(stranded_refresh_ranges(model, both), std::vector<TextRange>{TextRange(0, 24)});
}

// The ranges an edited span is detected again over: the statements it touches in the innermost
// list holding it (less the suites it does not reach), the runs of annotated assignments beside
// it, a statement sharing a line with it, and an expression statement after it.
TEST(Carry, EditRangesCoverTheTouchedStatementsAndTheRunsBesideThem) {
  struct Case {
    const char* name;
    std::string text;
    std::string marked;  // the span: the first occurrence of this text
    std::vector<std::string> covered;  // the texts of the ranges, in order
  };
  const std::vector<Case> cases = {
      {"plain statements keep to the touched one", "a = 1\nb = [2]\nc = 3\n", "[2]", {"b = [2]"}},
      {"a run of annotated assignments is taken whole",
       "a = 0\nx: int = 1\ny: int = [2]\nz: int = 3\nb = 4\n",
       "[2]",
       {"x: int = 1", "y: int = [2]", "z: int = 3"}},
      {"a span between two statements reaches the runs on both sides",
       "x: int = 1\n\ny: int = 2\nb = 4\n",
       "\n\n",
       {"x: int = 1\n\ny: int = 2"}},
      {"a span in a signature leaves the body out",
       "def f(a,  b):\n    x = 1\n    y = 2\n",
       "a,  b",
       {"def f(a,  b):\n    "}},
      {"a span in a body keeps to the innermost list",
       "class C:\n    def f(self):\n        x = 1\n        y = [2]\n    z = 3\n",
       "[2]",
       {"y = [2]"}},
      {"an expression statement after the span may be a docstring",
       "def f():\n    x = 1\n    'doc'\n",
       "x = 1",
       {"x = 1", "'doc'"}},
      {"a match is taken whole",
       "match x:\n    case 1:  y = [2]\n    case 22:  y = 3\n",
       "[2]",
       {"match x:\n    case 1:  y = [2]\n    case 22:  y = 3"}},
      {"the statement a span shares a line with", "a = [1]  # c\nb = 2\n", "# c", {"a = [1]", "# c"}},
      {"a span after a body's last line keeps to that line's statement",
       "def f():\n    x = [1]\n    y = [2]  # c\nz = 3\n",
       "# c",
       {"def f():\n    ", "y = [2]", "# c"}},
      {"and to the run before it",
       "def f():\n    x = [1]\n    a: int\n    y: int  # c\n",
       "# c",
       {"def f():\n    ", "a: int", "y: int", "# c"}},
      {"a span touching a body's end keeps to its last statement",
       "if x:\n    y = [1]\nelse:\n    z = [2]\n    w = [3]\nv = 4\n",
       "\nv",
       {"if x:\n    ", "\nelse:\n    ", "w = [3]\nv = 4"}},
  };
  for (const Case& c : cases) {
    SourceContext model = testing::parse_or_die(c.text);
    const size_t at = c.text.find(c.marked);
    ASSERT_NE(at, std::string::npos) << c.name;
    const TextRange span[] = {TextRange(static_cast<uint32_t>(at), static_cast<uint32_t>(at + c.marked.size()))};
    std::vector<std::string> got;
    for (TextRange r : stranded_edit_ranges(model, span)) got.emplace_back(r.slice(model.text()));
    EXPECT_EQ(got, c.covered) << c.name;
  }
}

// Many spans of one batch inside one statement: the ranges of all of them are those of each
// span alone, joined, whichever line of the statement each span stands on and whatever stands
// beside the statement (a statement on its first or last line, an expression statement, a run).
TEST(Carry, EditRangesOfManySpansInOneStatementJoinThoseOfEachSpan) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> marked;  // the spans: the first occurrence of each text
  };
  // Forty statements, "a0 = [0]" to "a39 = [39]", one a line.
  std::string long_list;
  for (int k = 0; k < 40; ++k)
    long_list += "a" + std::to_string(k) + " = [" + std::to_string(k) + "]\n";
  const std::vector<Case> cases = {
      {"spans on inner lines", "a = 0\nb = [\n    1,\n    2,\n    3,\n]\nc = 4\n", {"1", "2", "3"}},
      {"a span on the last line after inner ones",
       "a = 0\nb = [\n    1,\n    2]; c = 4\nd = 5\n",
       {"1", "2", "]"}},
      {"a span on the first line after inner ones", "a = 0; b = [\n    1,\n    2]\nc = 4\n", {"[", "1", "2"}},
      {"an inner span before one on the first line",
       "a = 0; b = f(x,\n    1,\n    2)\nc = 4\n",
       {"1", "x", "2"}},
      {"an expression statement after",
       "def f():\n    b = [\n        1,\n        2]\n    'doc'\n",
       {"1", "2"}},
      {"runs of annotated assignments beside",
       "x: int = 0\nb = [\n    1,\n    2]\ny: int = 3\nz: int = 4\n",
       {"1", "2"}},
      {"a span that reaches the next statement", "b = [\n    1,\n    2]\nc = 3\n", {"1", "2]\nc"}},
      {"spans in two statements in turn",
       "b = [\n    1,\n    2]\nc = [\n    3,\n    4]\n",
       {"1", "3", "2", "4"}},
      {"spans in nested bodies, then outside them",
       "class A:\n    def f(self):\n        if x:\n            a = [1]\n        b = [2]\n    c = [3]\n"
       "d = [4]\nclass B:\n    def g(self):\n        e = [5]\n",
       {"1", "2", "3", "4", "5", "1]", "5]", "2]"}},
      {"spans in two suites of one statement",
       "def f():\n    if x:\n        a = [1]\n    else:\n        b = [2]\n    try:\n        c = [3]\n"
       "    except E:\n        d = [4]\n",
       {"1", "2", "3", "4", "if", "else", "except"}},
      {"a span in a match, then in a body after it",
       "def f():\n    match x:\n        case 1:\n            a = [1]\n    b = [2]\n",
       {"1", "2", "case"}},
      {"spans far apart in one long list", long_list, {"[1]", "[2]", "[17]", "[38]", "[39]", "[0]"}},
      {"spans down into one method, out to the class and into the next method",
       "class A:\n    def f(self):\n        if x:\n            a = [1]\n        else:\n            b = [2]\n"
       "    c = [3]\n    def g(self):\n        for y in z:\n            d = [4]\n        e = [5]\n"
       "class B:\n    def h(self):\n        f = [6]\n",
       {"1", "2", "3", "4", "5", "6", "2]", "6]"}},
      {"spans between statements and inside them in turn",
       "def f():\n    a = [1]\n\n    b = [2]\n\n    c = [3]\n",
       {"1", "\n\n    b", "2", "\n\n    c", "3"}},
  };
  auto by_start = [](TextRange a, TextRange b) { return a.start < b.start; };
  for (const Case& c : cases) {
    SourceContext model = testing::parse_or_die(c.text);
    std::vector<TextRange> spans;
    for (const std::string& marked : c.marked) {
      const size_t at = c.text.find(marked);
      ASSERT_NE(at, std::string::npos) << c.name << ": " << marked;
      spans.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(at + marked.size()));
    }
    std::vector<TextRange> each;
    for (const TextRange& span : spans) {
      for (TextRange r : stranded_edit_ranges(model, std::span<const TextRange>(&span, 1)))
        each.push_back(r);
    }
    std::sort(each.begin(), each.end(), by_start);
    std::vector<TextRange> joined;
    for (TextRange r : each) {
      if (!joined.empty() && r.start <= joined.back().end) {
        joined.back().end = std::max(joined.back().end, r.end);
      } else {
        joined.push_back(r);
      }
    }
    std::vector<TextRange> in_order = spans;
    std::sort(in_order.begin(), in_order.end(), by_start);
    EXPECT_EQ(stranded_edit_ranges(model, in_order), joined) << c.name;
    EXPECT_EQ(stranded_edit_ranges(model, spans), joined) << c.name;
  }
}

// Edits outside the statements a batch touched move with the text even inside its window; on a
// model with a suppression directive the whole window is detected again.
TEST(Carry, StrandedEditsInsideAWindowButOutsideTheTouchedStatementsMove) {
  for (bool directive : {false, true}) {
    const std::string head = directive ? "# velin: off\n# velin: on\n" : "";
    const std::string text = head + "def f():\n\ta = [1,  2]\n\tb = 2\n\n\tc = [3,  4]\n";
    SourceContext old = testing::parse_or_die(text);
    const uint32_t base = static_cast<uint32_t>(head.size());
    // Stale on purpose: `a`'s padding is listed one column off, which only a detection mends.
    std::vector<Edit> pending{Edit::deletion({base + 18, base + 19}), Edit::deletion({base + 38, base + 39})};
    source::put_facet<TestStranded>(old, 42, TestStranded{{pending, directive}});
    // `b = 2` becomes `b = 22`: the window is the whole `def`, the touched statement `b`.
    std::vector<Edit> edits{Edit::replacement({base + 27, base + 28}, "22")};
    auto got = testing::reparse_with_edits(std::move(old), edits);
    ASSERT_TRUE(got);
    source::FacetView<TestStranded> slot = source::peek_facet<TestStranded>(*got);
    ASSERT_TRUE(slot);
    std::vector<TextRange> ranges;
    for (const Edit& e : slot.analysis->edits) ranges.push_back(e.range);
    if (directive) {
      EXPECT_EQ(ranges, (std::vector<TextRange>{TextRange(base + 17, base + 18), TextRange(base + 39, base + 40)}));
    } else {
      EXPECT_EQ(ranges, (std::vector<TextRange>{TextRange(base + 18, base + 19), TextRange(base + 39, base + 40)}));
    }
  }
}

// The old edits are carried with cursors that go on from the edit before: every edit of a
// sorted list, on and around the edges of a replacement, a deletion and an insertion, maps (or
// is dropped) exactly as the mapping of each edit alone through the markers says, with and
// without windows. Edits that share a start, and ends that fall back, are in the list too.
TEST(Carry, CarriedEditsMapAsEachEditAlone) {
  // Old text 0..60: [10, 20) replaced by 4 characters, [30, 33) deleted, 45 gets 5 characters.
  const std::vector<edit::EditDelta> deltas{{10, 10}, {20, 14}, {30, 24}, {33, 24}, {45, 36}, {45, 41}};
  std::vector<Edit> old;
  for (uint32_t start = 0; start <= 55; ++start) {
    for (uint32_t length : {0U, 1U, 3U, 12U, 0U}) {
      old.push_back(Edit{length % 2 == 0 ? std::optional<std::string>("x") : std::nullopt,
                         TextRange(start, start + length)});
    }
  }
  const std::vector<TextRange> windows{TextRange(12, 16), TextRange(38, 44)};
  struct Case {
    const char* name;
    std::span<const TextRange> windows;
  };
  const Case cases[] = {{"no windows", {}}, {"two windows", windows}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::WindowCarry in;
    in.deltas = deltas;
    in.new_windows = c.windows;
    std::vector<Edit> expected;
    for (const Edit& e : old) {
      if (auto carried = source::reparse::carry_edit_through_deltas(e, deltas, c.windows))
        expected.push_back(*carried);
    }
    EXPECT_EQ(c.windows.empty() ? stranded_mapped(old, in) : stranded_outside_windows(old, in), expected);
  }
}

}  // namespace
}  // namespace velin::primitives::padding
